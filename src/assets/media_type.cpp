// Media types: a fixed set of content signatures, then the extension.
#include "assets/media_type.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace ferrodoc {
namespace {

using namespace std::string_view_literals;
using Bytes = std::span<const unsigned char>;

// False when the bytes end before the magic does, so callers may ask about any offset without a
// length check of their own. The offset is tested first so that the subtraction cannot wrap.
bool hasAt(Bytes b, size_t offset, std::string_view magic) {
  if (offset > b.size() || b.size() - offset < magic.size()) return false;
  for (size_t i = 0; i < magic.size(); ++i)
    if (b[offset + i] != static_cast<unsigned char>(magic[i])) return false;
  return true;
}

// Little-endian reads with no bounds check: each caller must already know that every byte read
// lies inside b.
uint32_t le16(Bytes b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t le32(Bytes b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }
// Big-endian read of four bytes, used for box sizes and for the class-file/Mach-O split; the same
// precondition holds.
uint32_t be32(Bytes b, size_t at) {
  return (uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Up to three byte strings at fixed offsets, all of which must match.
struct Part {
  // A Part with an empty magic is skipped by matches, so a signature needs only the parts it fills
  // in.
  size_t offset = 0;
  std::string_view magic;
};
struct Signature {
  std::string_view type;
  Part a;
  Part b = {};
  Part c = {};
};

// Order matters where one signature is a prefix of another (the longer one comes first).
constexpr auto kSignatures = std::to_array<Signature>({
    // executables and programs
    {"application/wasm", {0, "\0asm"sv}},
    {"application/x-executable", {0, "\x7f\x45LF"sv}},
    {"application/vnd.microsoft.portable-executable", {0, "MZ"sv}},
    {"application/x-mach-binary", {0, "\xfe\xed\xfa\xce"sv}},
    {"application/x-mach-binary", {0, "\xfe\xed\xfa\xcf"sv}},
    {"application/x-mach-binary", {0, "\xce\xfa\xed\xfe"sv}},
    {"application/x-mach-binary", {0, "\xcf\xfa\xed\xfe"sv}},
    {"application/vnd.android.dex", {0, "dex\n"sv}},
    {"application/vnd.android.dey", {0, "dey\n"sv}},
    {"application/x-shockwave-flash", {0, "FWS"sv}},
    {"application/x-shockwave-flash", {0, "CWS"sv}},
    {"application/x-shockwave-flash", {0, "ZWS"sv}},
    {"application/x-google-chrome-extension", {0, "Cr24"sv}},
    {"application/x-nintendo-nes-rom", {0, "NES\x1a"sv}},
    {"application/x-lua-bytecode", {0, "\x1bLua"sv}},
    {"application/vnd.sqlite3", {0, "SQLite format 3\0"sv}},
    {"application/x-msaccess", {0, "\0\x01\0\0Standard Jet DB"sv}},
    {"application/x-msaccess", {0, "\0\x01\0\0Standard ACE DB"sv}},
    {"application/dicom", {128, "DICM"sv}},
    {"application/x-hdf5", {0, "\x89HDF\r\n\x1a\n"sv}},
    {"application/vnd.apache.parquet", {0, "PAR1"sv}},
    {"application/x-blender", {0, "BLENDER"sv}},
    // archives and compressed streams
    {"application/x-rpm", {0, "\xed\xab\xee\xdb"sv}},
    {"application/vnd.debian.binary-package", {0, "!<arch>\ndebian-binary"sv}},
    {"application/x-unix-archive", {0, "!<arch>\n"sv}},
    {"application/vnd.ms-cab-compressed", {0, "MSCF\0\0\0\0"sv}},
    {"application/vnd.ms-cab-compressed", {0, "ISc("sv}},
    {"application/x-ms-wim", {0, "MSWIM\0\0\0"sv}},
    {"application/zip", {0, "PK\x05\x06"sv}},
    {"application/zip", {0, "PK\x07\x08"sv}},
    {"application/x-tar", {257, "ustar"sv}},
    {"application/vnd.rar", {0, "Rar!\x1a\x07\x00"sv}},
    {"application/vnd.rar", {0, "Rar!\x1a\x07\x01\x00"sv}},
    {"application/gzip", {0, "\x1f\x8b\x08"sv}},
    {"application/x-bzip2", {0, "BZh"sv}},
    {"application/x-7z-compressed", {0, "7z\xbc\xaf\x27\x1c"sv}},
    {"application/x-xz", {0, "\xfd\x37zXZ\0"sv}},
    {"application/x-lzip", {0, "LZIP"sv}},
    {"application/x-lrzip", {0, "LRZI"sv}},
    {"application/zstd", {0, "\x28\xb5\x2f\xfd"sv}},
    {"application/x-lz4", {0, "\x04\x22\x4d\x18"sv}},
    {"application/x-compress", {0, "\x1f\x9d"sv}},
    {"application/x-compress", {0, "\x1f\xa0"sv}},
    {"application/x-xar", {0, "xar!"sv}},
    {"application/x-iso9660-image", {32769, "CD001"sv}},
    // documents
    {"application/pdf", {0, "%PDF-"sv}},
    {"application/postscript", {0, "%!PS"sv}},
    {"application/postscript", {0, "\xc5\xd0\xd3\xc6"sv}},
    {"application/rtf", {0, "{\\rtf"sv}},
    {"application/x-ole-storage", {0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv}},
    {"image/vnd.djvu", {0, "AT&TFORM"sv}, {12, "DJV"sv}},
    // images
    {"image/png", {0, "\x89PNG\r\n\x1a\n"sv}},
    {"image/jpeg", {0, "\xff\xd8\xff"sv}},
    {"image/jp2", {0, "\0\0\0\x0cjP  \r\n\x87\n"sv}},
    {"image/jxl", {0, "\0\0\0\x0cJXL \r\n\x87\n"sv}},
    {"image/jxl", {0, "\xff\x0a"sv}},
    {"image/gif", {0, "GIF87a"sv}},
    {"image/gif", {0, "GIF89a"sv}},
    {"image/webp", {0, "RIFF"sv}, {8, "WEBP"sv}},
    {"image/x-canon-cr2", {0, "II*\0\x10\0\0\0CR"sv}},
    {"image/tiff", {0, "II*\0"sv}},
    {"image/tiff", {0, "MM\0*"sv}},
    {"image/vnd.ms-photo", {0, "II\xbc"sv}},
    {"image/vnd.microsoft.icon", {0, "\0\0\x01\0"sv}},
    {"image/vnd.adobe.photoshop", {0, "8BPS"sv}},
    {"image/x-xcf", {0, "gimp xcf "sv}},
    {"image/x-exr", {0, "\x76\x2f\x31\x01"sv}},
    {"image/qoi", {0, "qoif"sv}},
    // audio
    {"audio/midi", {0, "MThd"sv}},
    {"audio/mpeg", {0, "ID3"sv}},
    {"audio/opus", {0, "OggS"sv}, {28, "OpusHead"sv}},
    {"video/ogg", {0, "OggS"sv}, {28, "\x80theora"sv}},
    {"audio/ogg", {0, "OggS"sv}},
    {"audio/x-flac", {0, "fLaC"sv}},
    {"audio/x-wav", {0, "RIFF"sv}, {8, "WAVE"sv}},
    {"audio/aiff", {0, "FORM"sv}, {8, "AIFF"sv}},
    {"audio/amr", {0, "#!AMR"sv}},
    {"audio/x-ape", {0, "MAC "sv}},
    {"audio/x-dsf", {0, "DSD "sv}},
    {"audio/basic", {0, ".snd"sv}},
    // video
    {"video/x-msvideo", {0, "RIFF"sv}, {8, "AVI "sv}},
    {"video/x-ms-asf", {0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11"sv}},
    {"video/x-flv", {0, "FLV\x01"sv}},
    {"video/mpeg", {0, "\0\0\x01\xba"sv}},
    {"video/mpeg", {0, "\0\0\x01\xb3"sv}},
    {"video/quicktime", {4, "moov"sv}},
    // fonts
    {"application/font-woff", {0, "wOFF"sv}},
    {"application/font-woff", {0, "wOF2"sv}},
    {"application/font-sfnt", {0, "\0\x01\0\0\0"sv}},
    {"application/font-sfnt", {0, "OTTO"sv}},
    {"application/font-sfnt", {0, "true\0"sv}},
    {"application/font-sfnt", {0, "ttcf"sv}},
    // text
    {"text/xml", {0, "<?xml"sv}},
    {"text/x-shellscript", {0, "#!"sv}},
    {"text/plain", {0, "\xef\xbb\xbf"sv}},  // byte order marks: nothing but text
    {"text/plain", {0, "\xfe\xff"sv}},
    {"text/plain", {0, "\xff\xfe"sv}},
});

// Every filled part must match at its own offset; for example "RIFF" at 0 with "WAVE" at 8 fails
// the WebP entry at its second part and goes on to the WAV one.
bool matches(Bytes b, const Signature& s) {
  for (const Part& p : {s.a, s.b, s.c})
    if (!p.magic.empty() && !hasAt(b, p.offset, p.magic)) return false;
  return true;
}

// Leading HTML whitespace is skipped first, then the tags are compared ASCII-case-insensitively,
// so "  <HTML>" counts.
std::string_view htmlType(Bytes b) {
  size_t i = 0;
  while (i < b.size() &&
         (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == '\f'))
    ++i;
  const auto startsWithTag = [&](std::string_view tag, bool needsEnd) {
    // i never passes b.size(), so this subtraction cannot wrap.
    if (b.size() - i < tag.size()) return false;
    for (size_t k = 0; k < tag.size(); ++k) {
      unsigned char c = b[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
      if (c != static_cast<unsigned char>(tag[k])) return false;
    }
    if (!needsEnd) return true;
    // A tag that is the last thing in the bytes has no terminator to check and does not count:
    // "<html" alone is not HTML, while "<html>" and "<html lang" are.
    if (b.size() - i == tag.size()) return false;
    const unsigned char end = b[i + tag.size()];
    return end == '>' || end == ' ' || end == '\t' || end == '\n' || end == '\r' || end == '\f';
  };
  // A comment opener needs no terminator after it.
  if (startsWithTag("<!--", false)) return "text/html";
  // Each tag must be followed by '>' or whitespace, so "<b" matches "<b>" but not "<body"; "<body"
  // has an entry of its own.
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!doctype html", "<html", "<head",  "<body",  "<script", "<iframe", "<h1", "<div", "<font",
      "<table",         "<a",    "<style", "<title", "<b",      "<br",     "<p",  "<meta"};
  for (std::string_view tag : kTags)
    if (startsWithTag(tag, true)) return "text/html";
  // Empty means not HTML; sniff tries this detector last of all.
  return {};
}

// ZIP-based formats tell themselves apart by their entry names.
std::string_view zipType(Bytes b) {
  // Only a local file header starts this path. The other PK signatures are caught earlier by the
  // signature table as plain ZIP.
  if (!hasAt(b, 0, "PK\x03\x04"sv)) return {};
  // An OpenDocument or EPUB file starts with a stored "mimetype" entry naming its type.
  if (b.size() >= 30 && hasAt(b, 30, "mimetype")) {
    // The entry data starts after the 30-byte header, the name (length at 26) and the extra field
    // (length at 28). A name of 8 bytes and no extra field gives 38.
    const size_t data = 30 + le16(b, 26) + le16(b, 28);
    if (hasAt(b, data, "application/epub+zip")) return "application/epub+zip";
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kOpen = {{
        {"application/vnd.oasis.opendocument.text", "application/vnd.oasis.opendocument.text"},
        {"application/vnd.oasis.opendocument.spreadsheet",
         "application/vnd.oasis.opendocument.spreadsheet"},
        {"application/vnd.oasis.opendocument.presentation",
         "application/vnd.oasis.opendocument.presentation"},
        {"application/vnd.oasis.opendocument.graphics",
         "application/vnd.oasis.opendocument.graphics"},
    }};
    // Each magic here is the type itself, taken straight from the mimetype entry's contents.
    for (const auto& [magic, type] : kOpen)
      if (hasAt(b, data, magic)) return type;
  }
  // Entry sizes may sit in data descriptors, so find local headers by their signature.
  const size_t limit = std::min<size_t>(b.size(), 64 * 1024);
  // at + 30 <= limit keeps the length read at at + 26 inside the bytes.
  for (size_t at = 0; at + 30 <= limit; ++at) {
    if (!hasAt(b, at, "PK\x03\x04"sv)) continue;
    const size_t nameLength = le16(b, at + 26);
    const size_t name = at + 30;
    const auto named = [&](std::string_view prefix) {
      // The stored name must be at least as long as the prefix; hasAt checks the bytes themselves
      // against b, not against the 64 KiB limit.
      return nameLength >= prefix.size() && hasAt(b, name, prefix);
    };
    // The first local header whose name matches wins, in file order.
    if (named("word/"))
      return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    if (named("xl/")) return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    if (named("ppt/"))
      return "application/vnd.openxmlformats-officedocument.presentationml.presentation";
    if (named("AndroidManifest.xml")) return "application/vnd.android.package-archive";
    if (named("META-INF/MANIFEST.MF")) return "application/java-archive";
  }
  // A local header with none of the known names is plain ZIP.
  return "application/zip";
}

// ISO base media files: the major brand, then the compatible brands.
std::string_view isoMediaType(Bytes b) {
  // The brand at 8 is needed below; a first box without it is not treated as ISO media.
  if (!hasAt(b, 4, "ftyp") || b.size() < 12) return {};
  const auto brandIs = [&](size_t at, std::string_view brand) { return hasAt(b, at, brand); };
  // The first box's size, from its first four bytes, is capped at the bytes present.
  const size_t boxEnd = std::min<size_t>(be32(b, 0), b.size());
  // The step skips the minor version at 12: a box of 24 bytes has its brands checked at 8, 16 and
  // 20. AVIF is accepted as the major brand or as any compatible brand.
  for (size_t at = 8; at + 4 <= boxEnd; at += (at == 8 ? 8 : 4)) {
    if (brandIs(at, "avif") || brandIs(at, "avis")) return "image/avif";
  }
  // The HEIC and HEIF brands count only as the major brand.
  for (std::string_view brand : {"heic"sv, "heix"sv, "heim"sv, "heis"sv, "hevc"sv, "hevx"sv})
    if (brandIs(8, brand)) return "image/heic";
  if (brandIs(8, "mif1") || brandIs(8, "msf1")) return "image/heif";
  if (brandIs(8, "crx ")) return "image/x-canon-cr3";
  if (brandIs(8, "qt  ")) return "video/quicktime";
  if (brandIs(8, "M4A ") || brandIs(8, "M4B ")) return "audio/mp4";
  // Three-byte brands match by prefix, so "M4V " and "M4VP" both match. "3g2" is tested before
  // "3g", which would also match "3g2a".
  if (brandIs(8, "M4V")) return "video/x-m4v";
  if (brandIs(8, "3g2")) return "video/3gpp2";
  if (brandIs(8, "3g")) return "video/3gpp";
  // Any other ftyp file is reported as MP4.
  return "video/mp4";
}

std::string_view matroskaType(Bytes b) {
  // Files without this header are not Matroska.
  if (!hasAt(b, 0, "\x1a\x45\xdf\xa3"sv)) return {};
  // The DocType element (0x4282) names the flavour.
  const size_t limit = std::min<size_t>(b.size(), 4096);
  // Within the first 4 KiB, the byte after the DocType ID is taken as a one-byte size, and the
  // name is read right after it.
  for (size_t at = 4; at + 3 < limit; ++at) {
    if (b[at] != 0x42 || b[at + 1] != 0x82) continue;
    if (hasAt(b, at + 3, "webm")) return "video/webm";
    if (hasAt(b, at + 3, "matroska")) return "video/x-matroska";
  }
  // An EBML file with no recognised DocType is still reported as Matroska.
  return "video/x-matroska";
}

std::string_view otherType(Bytes b) {
  // BMP: "BM" alone is too weak for text; the info header size must be a known one.
  if (hasAt(b, 0, "BM") && b.size() >= 26 && le32(b, 6) == 0) {
    switch (le32(b, 14)) {
      case 12:
      case 16:
      case 40:
      case 52:
      case 56:
      case 64:
      case 108:
      case 124:
        return "image/bmp";
    }
  }
  // Java class files and universal Mach-O binaries share their magic number.
  if (hasAt(b, 0, "\xca\xfe\xba\xbe") && b.size() >= 8)
    return be32(b, 4) < 45 ? "application/x-mach-binary" : "application/java-vm";
  // MPEG audio without a tag: a frame sync.
  if (b.size() >= 2 && b[0] == 0xff &&
      (b[1] == 0xfb || b[1] == 0xfa || b[1] == 0xf3 || b[1] == 0xf2))
    return "audio/mpeg";
  // Embedded OpenType: magic "LP" at 34 and a known version.
  if (hasAt(b, 34, "LP")) {
    // hasAt at 34 already proves 36 bytes exist, so the version read at 8 stays in bounds.
    const uint32_t version = le32(b, 8);
    if (version == 0x00010000 || version == 0x00020001 || version == 0x00020002)
      return "application/vnd.ms-fontobject";
  }
  // Empty: no type from this detector.
  return {};
}

// The table comes first, in its order, then the structural detectors, with HTML last. A detector
// is reached only when no table signature matched.
std::string_view sniff(Bytes b) {
  for (const Signature& s : kSignatures)
    if (matches(b, s)) return s.type;
  for (const auto& detector : {zipType, isoMediaType, matroskaType, otherType, htmlType})
    if (auto type = detector(b); !type.empty()) return type;
  return {};
}

// The match is exact and case-sensitive: "CSS" and unknown extensions fall to text/html.
std::string_view typeForExtension(std::string_view extension) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes = {{
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const auto& [ext, type] : kTypes)
    if (ext == extension) return type;
  return "text/html";
}

}  // namespace

// A path ending ".svg" skips sniffing, so its type comes from the extension alone. A sniffed
// text/plain, which only a byte order mark gives, also falls back to the extension: a "notes.csv"
// starting with one is text/csv.
std::string mediaTypeFor(std::string_view path, std::span<const unsigned char> bytes) {
  if (!path.ends_with(".svg")) {
    const std::string_view sniffed = sniff(bytes);
    if (!sniffed.empty() && sniffed != "text/plain") return std::string(sniffed);
  }
  // The last dot anywhere in the path is used. "dir.v2/readme" yields the extension "v2/readme",
  // and so text/html; a path with no dot is looked up whole.
  const size_t dot = path.rfind('.');
  return std::string(typeForExtension(dot == std::string_view::npos ? path : path.substr(dot + 1)));
}

}  // namespace ferrodoc
