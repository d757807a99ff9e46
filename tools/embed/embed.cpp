#include "embed.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "assets/siphash.h"

namespace ferrodoc::embed {
namespace fs = std::filesystem;

namespace {

// SplitMix64: a fixed seed keeps the generator's output reproducible.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

struct KeyHashes {
  uint32_t g, f1, f2;
};

KeyHashes hashesOf(std::string_view key, uint64_t hashKey) {
  const Hash128 h = sipHash128(key, 0, hashKey);
  return {static_cast<uint32_t>(h.h1 >> 32), static_cast<uint32_t>(h.h1),
          static_cast<uint32_t>(h.h2)};
}

size_t slotFor(const KeyHashes& h, Displacement d, size_t entryCount) {
  return static_cast<uint32_t>(d.d2 + h.f1 * d.d1 + h.f2) % entryCount;
}

// One attempt with a given hash key: place the biggest buckets first.
bool tryHashKey(std::span<const std::string> keys, size_t pairCount, uint64_t hashKey,
                PerfectHash& out) {
  const size_t n = keys.size();
  std::vector<KeyHashes> hashes;
  hashes.reserve(n);
  for (const std::string& key : keys) hashes.push_back(hashesOf(key, hashKey));

  std::vector<std::vector<size_t>> buckets(pairCount);
  for (size_t i = 0; i < n; ++i) buckets[hashes[i].g % pairCount].push_back(i);
  std::vector<size_t> order(pairCount);
  for (size_t b = 0; b < pairCount; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });

  std::vector<bool> taken(n, false);
  std::vector<Displacement> displacements(pairCount, Displacement{0, 0});
  std::vector<size_t> slotOf(n, 0);
  std::vector<size_t> trial;
  for (size_t b : order) {
    const auto& bucket = buckets[b];
    if (bucket.empty()) break;  // sorted: the rest are empty too
    bool placed = false;
    for (uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        trial.clear();
        bool fits = true;
        for (size_t i : bucket) {
          const size_t slot = slotFor(hashes[i], {d1, d2}, n);
          if (taken[slot] || std::find(trial.begin(), trial.end(), slot) != trial.end()) {
            fits = false;
            break;
          }
          trial.push_back(slot);
        }
        if (!fits) continue;
        for (size_t k = 0; k < bucket.size(); ++k) {
          taken[trial[k]] = true;
          slotOf[bucket[k]] = trial[k];
        }
        displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return false;
  }
  out = {hashKey, std::move(displacements), std::move(slotOf)};
  return true;
}

std::string readFile(const fs::path& path, std::error_code& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::make_error_code(std::errc::io_error);
    return {};
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) error = std::make_error_code(std::errc::io_error);
  return std::move(content).str();
}

bool isScript(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }
bool isHtml(std::string_view key) { return key.ends_with(".html"); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive search for an ASCII needle.
size_t findIgnoreCase(std::string_view text, std::string_view needle, size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A C or assembler string literal; both read \ooo octal escapes.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || byte >= 0x7f) {
      const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                            static_cast<char>('0' + ((byte >> 3) & 7)),
                            static_cast<char>('0' + (byte & 7))};
      out.append(octal, sizeof octal);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// For comments in the generated source: a file name may hold a newline or end in "\\".
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) out.push_back(c >= 0x20 && c < 0x7f && c != '\\' ? c : '?');
  return out;
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

}  // namespace

Expected<std::vector<PageFile>> readPageFolder(const fs::path& folder) {
  std::error_code error;
  if (!fs::exists(folder, error))
    return Error{"page folder " + folder.string() + " does not exist"};
  if (!fs::is_directory(folder, error))
    return Error{"page folder " + folder.string() + " is not a folder"};

  std::vector<PageFile> files;
  fs::recursive_directory_iterator it(folder, error), end;
  if (error) return Error{"cannot list " + folder.string() + ": " + error.message()};
  for (; it != end; it.increment(error)) {
    if (error) return Error{"cannot list " + folder.string() + ": " + error.message()};
    if (!it->is_regular_file(error)) continue;
    const fs::path relative = it->path().lexically_relative(folder);
    if (relative == ".stamp") continue;  // the staging step's marker, not a page file
    PageFile file{"/" + relative.generic_string(), readFile(it->path(), error)};
    if (error) return Error{"cannot read " + it->path().string() + ": " + error.message()};
    files.push_back(std::move(file));
  }
  if (error) return Error{"cannot list " + folder.string() + ": " + error.message()};
  if (files.empty()) return Error{"page folder " + folder.string() + " holds no files"};
  std::sort(files.begin(), files.end(),
            [](const PageFile& a, const PageFile& b) { return a.key < b.key; });
  return files;
}

Expected<PerfectHash> buildPerfectHash(std::span<const std::string> keys, size_t pairCount) {
  if (pairCount == 0) return Error{"a perfect-hash map needs at least one displacement pair"};
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  if (auto twin = std::adjacent_find(sorted.begin(), sorted.end()); twin != sorted.end())
    return Error{"duplicate key " + std::string(*twin)};  // no hash can separate these
  Random random{0x66657272'6f646f63ULL};
  PerfectHash result;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (tryHashKey(keys, pairCount, random.next(), result)) return result;
  }
  return Error{"no perfect hash found for " + std::to_string(keys.size()) + " keys"};
}

std::string scriptHash(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int written = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64), written) + "'";
}

std::vector<std::string_view> inlineScripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  size_t at = 0;
  while (at < html.size()) {
    const size_t open = html.find('<', at);
    if (open == std::string_view::npos) break;
    if (html.substr(open, 4) == "<!--") {  // a commented-out script is no script
      const size_t close = html.find("-->", open + 4);
      if (close == std::string_view::npos) break;
      at = close + 3;
      continue;
    }
    if (findIgnoreCase(html.substr(open, 7), "<script", 0) != 0 || open + 7 >= html.size() ||
        !(isSpace(html[open + 7]) || html[open + 7] == '>' || html[open + 7] == '/')) {
      at = open + 1;
      continue;
    }
    // Attributes up to the tag's end; values may be quoted and hold ">".
    size_t i = open + 7;
    bool hasSrc = false;
    while (i < html.size() && html[i] != '>') {
      if (isSpace(html[i]) || html[i] == '/') {
        ++i;
        continue;
      }
      const size_t nameStart = i;
      while (i < html.size() && !isSpace(html[i]) && html[i] != '=' && html[i] != '>' &&
             html[i] != '/')
        ++i;
      std::string name(html.substr(nameStart, i - nameStart));
      std::transform(name.begin(), name.end(), name.begin(), lower);
      if (name == "src") hasSrc = true;
      while (i < html.size() && isSpace(html[i])) ++i;
      if (i < html.size() && html[i] == '=') {
        ++i;
        while (i < html.size() && isSpace(html[i])) ++i;
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
          const size_t close = html.find(html[i], i + 1);
          i = close == std::string_view::npos ? html.size() : close + 1;
        } else {
          while (i < html.size() && !isSpace(html[i]) && html[i] != '>') ++i;
        }
      }
    }
    if (i >= html.size()) break;
    const size_t bodyStart = i + 1;
    const size_t bodyEnd = findIgnoreCase(html, "</script", bodyStart);
    const size_t end = bodyEnd == std::string_view::npos ? html.size() : bodyEnd;
    if (!hasSrc) scripts.push_back(html.substr(bodyStart, end - bodyStart));
    at = end;
  }
  return scripts;
}

std::string compress(std::string_view bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

Expected<TableModel> buildTableModel(const std::vector<PageFile>& files) {
  if (files.empty()) return Error{"no files to embed"};
  TableModel model;

  // Quality 11 is slow; the files are independent, so compress them side by side.
  std::vector<std::string> streams(files.size());
  std::atomic<size_t> next{0};
  const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1,
                                            std::min<size_t>(files.size(), 16));
  std::vector<std::thread> pool;
  for (size_t w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (size_t i = next++; i < files.size(); i = next++) streams[i] = compress(files[i].bytes);
    });
  }
  for (std::thread& t : pool) t.join();
  for (size_t i = 0; i < files.size(); ++i)
    if (streams[i].empty()) return Error{"cannot compress " + files[i].key};

  std::vector<std::string> keys;
  for (const PageFile& f : files) keys.push_back(f.key);
  auto assetHash = buildPerfectHash(keys, (files.size() + 4) / 5);
  if (!assetHash) return Error{assetHash.error()};
  model.hashKey = assetHash->hashKey;
  model.displacements = assetHash->displacements;
  model.assets.resize(files.size());
  for (size_t i = 0; i < files.size(); ++i)
    model.assets[assetHash->slotOf[i]] = {files[i].key, std::move(streams[i])};

  std::vector<InlineEntry> pages;
  for (const PageFile& f : files) {
    if (isScript(f.key)) model.scriptHashes.push_back(scriptHash(f.bytes));
    if (isHtml(f.key)) {
      InlineEntry page{f.key, {}};
      for (std::string_view script : inlineScripts(f.bytes))
        page.hashes.push_back(scriptHash(script));
      pages.push_back(std::move(page));
    }
  }
  std::sort(model.scriptHashes.begin(), model.scriptHashes.end());

  std::vector<std::string> pageKeys;
  for (const InlineEntry& p : pages) pageKeys.push_back(p.key);
  const size_t inlinePairs = pageKeys.size() <= kMostKeysForOnePair ? 1 : (pageKeys.size() + 4) / 5;
  auto inlineHash = buildPerfectHash(pageKeys, inlinePairs);
  if (!inlineHash) return Error{inlineHash.error()};
  model.inlineHashKey = inlineHash->hashKey;
  model.inlineDisplacements = inlineHash->displacements;
  model.inlineEntries.resize(pages.size());
  for (size_t i = 0; i < pages.size(); ++i)
    model.inlineEntries[inlineHash->slotOf[i]] = std::move(pages[i]);
  return model;
}

GeneratedFiles renderTable(const TableModel& model, const fs::path& blobPath) {
  GeneratedFiles out;
  std::vector<size_t> keyOffset;
  std::vector<size_t> streamOffset;
  for (const EmbeddedAsset& a : model.assets) {
    keyOffset.push_back(out.blob.size());
    out.blob += a.key;
    streamOffset.push_back(out.blob.size());
    out.blob += a.stream;
  }
  const std::string digest = sha256Hex(out.blob);

  // The digest makes the assembly change with the blob, so its object is rebuilt.
  std::ostringstream s;
  s << "/* Generated by ferrodoc-embed; do not edit. blob sha256 " << digest << " */\n"
    << "  .section .rodata\n"
    << "  .balign 16\n"
    << "  .global ferrodoc_asset_blob\n"
    << "  .global ferrodoc_asset_text\n"
    << "  .hidden ferrodoc_asset_blob\n"
    << "  .hidden ferrodoc_asset_text\n"
    << "  .type ferrodoc_asset_blob, @object\n"
    << "  .type ferrodoc_asset_text, @object\n"
    << "ferrodoc_asset_blob:\n"
    << "ferrodoc_asset_text:\n"
    << "  .incbin " << literal(blobPath.string()) << "\n"
    << "  .size ferrodoc_asset_blob, . - ferrodoc_asset_blob\n"
    << "  .size ferrodoc_asset_text, . - ferrodoc_asset_text\n"
    << "  .section .note.GNU-stack,\"\",@progbits\n";
  out.assembly = s.str();

  std::ostringstream c;
  c << "// Generated by ferrodoc-embed from the staged page folder; do not edit.\n"
    << "// blob sha256 " << digest << "\n"
    << "#include \"assets/asset_table.h\"\n\n"
    << "// The same bytes under two types: keys are text, streams are bytes.\n"
    << "extern \"C\" const unsigned char ferrodoc_asset_blob[];\n"
    << "extern \"C\" const char ferrodoc_asset_text[];\n\n"
    << "namespace ferrodoc {\n\n"
    << "const EmbeddedAssetTable& embeddedAssetTable() {\n"
    << "  static constexpr Displacement kDisplacements[] = {\n";
  for (const Displacement& d : model.displacements)
    c << "      {" << d.d1 << "u, " << d.d2 << "u},\n";
  c << "  };\n"
    << "  static const AssetEntry kEntries[] = {\n";
  for (size_t i = 0; i < model.assets.size(); ++i) {
    c << "      {ferrodoc_asset_text + " << keyOffset[i] << ", " << model.assets[i].key.size()
      << "u, ferrodoc_asset_blob + " << streamOffset[i] << ", " << model.assets[i].stream.size()
      << "u},  // " << printable(model.assets[i].key) << "\n";
  }
  c << "  };\n"
    << "  static constexpr ScriptHash kScriptHashes[] = {\n";
  for (const std::string& h : model.scriptHashes)
    c << "      {HashKind::Script, " << literal(h) << "},\n";
  if (model.scriptHashes.empty()) c << "      {HashKind::Script, {}},  // none: never read\n";
  c << "  };\n";
  for (size_t i = 0; i < model.inlineEntries.size(); ++i) {
    if (model.inlineEntries[i].hashes.empty()) continue;
    c << "  static constexpr ScriptHash kInline" << i << "[] = {\n";
    for (const std::string& h : model.inlineEntries[i].hashes)
      c << "      {HashKind::Script, " << literal(h) << "},\n";
    c << "  };\n";
  }
  c << "  static constexpr Displacement kInlineDisplacements[] = {\n";
  for (const Displacement& d : model.inlineDisplacements)
    c << "      {" << d.d1 << "u, " << d.d2 << "u},\n";
  c << "  };\n";
  c << "  static const InlineHashEntry kInlineEntries[] = {\n";
  for (size_t i = 0; i < model.inlineEntries.size(); ++i) {
    const InlineEntry& e = model.inlineEntries[i];
    const auto asset = std::find_if(model.assets.begin(), model.assets.end(),
                                    [&](const EmbeddedAsset& a) { return a.key == e.key; });
    const size_t offset = keyOffset[static_cast<size_t>(asset - model.assets.begin())];
    c << "      {ferrodoc_asset_text + " << offset << ", " << e.key.size() << "u, ";
    if (e.hashes.empty()) {
      c << "{}";
    } else {
      c << "kInline" << i;
    }
    c << "},  // " << printable(e.key) << "\n";
  }
  if (model.inlineEntries.empty()) c << "      {nullptr, 0u, {}},  // none: never read\n";
  c << "  };\n"
    << "  static const EmbeddedAssetTable kTable{\n"
    << "      " << model.hashKey << "ull,\n"
    << "      kDisplacements,\n"
    << "      kEntries,\n"
    << "      std::span<const ScriptHash>(kScriptHashes, " << model.scriptHashes.size() << "),\n"
    << "      " << model.inlineHashKey << "ull,\n"
    << "      kInlineDisplacements,\n"
    << "      std::span<const InlineHashEntry>(kInlineEntries, " << model.inlineEntries.size()
    << "),\n"
    << "  };\n"
    << "  return kTable;\n"
    << "}\n\n"
    << "}  // namespace ferrodoc\n";
  out.tableSource = c.str();
  return out;
}

Expected<bool> writeIfChanged(const fs::path& path, std::string_view content) {
  std::error_code error;
  if (fs::exists(path, error)) {
    const std::string existing = readFile(path, error);
    if (!error && existing == content) return false;
  }
  // Write beside it and rename, so an interrupted build never leaves half a file.
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream outFile(temporary, std::ios::binary | std::ios::trunc);
    outFile.write(content.data(), static_cast<std::streamsize>(content.size()));
    outFile.close();
    if (!outFile) return Error{"cannot write " + temporary.string()};
  }
  fs::rename(temporary, path, error);
  if (error) return Error{"cannot replace " + path.string() + ": " + error.message()};
  return true;
}

Expected<TableModel> generate(const fs::path& webdir, const fs::path& outdir) {
  auto files = readPageFolder(webdir);
  if (!files) return Error{files.error()};
  auto model = buildTableModel(*files);
  if (!model) return Error{model.error()};

  std::error_code error;
  fs::create_directories(outdir, error);
  if (error) return Error{"cannot create " + outdir.string() + ": " + error.message()};
  const fs::path blobPath = fs::absolute(outdir, error) / "asset_blob.bin";
  if (error) return Error{"cannot resolve " + outdir.string() + ": " + error.message()};
  const GeneratedFiles generated = renderTable(*model, blobPath.lexically_normal());
  // Blob first: the assembly names its digest, so it must never point at an older blob.
  for (const auto& [name, content] :
       {std::pair<const char*, const std::string&>{"asset_blob.bin", generated.blob},
        {"asset_blob.S", generated.assembly},
        {"asset_table.cpp", generated.tableSource}}) {
    auto written = writeIfChanged(outdir / name, content);
    if (!written) return Error{written.error()};
  }
  return model;
}

}  // namespace ferrodoc::embed
