/*
 * Reads minisign public-key and signature files, each given as Base64 of the whole file text, and
 * checks a file against them with libsodium. Each parser decodes the outer Base64, splits the text
 * into lines, checks the comment prefixes, then decodes the inner lines and copies their
 * fixed-offset fields into the structs. Verification checks the key id, then the file signature,
 * then the global signature. The string overload only parses both inputs and calls the struct
 * overload.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace ferrodoc::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool initSodium() {
  // The static local runs sodium_init once, and every later call reuses the stored outcome.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Standard alphabet, padding required, nothing ignored, nothing left over.
std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text) {
  // Padded Base64 always comes in groups of four characters, so any other length is refused before
  // decoding. The buffer holds three bytes per group, the most that can come out.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out(text.size() / 4 * 3);
  size_t length = 0;
  const char* end = nullptr;
  // No ignore set is passed and `end` must reach the text's end, so any stray character, such as
  // whitespace, fails instead of stopping the decode early.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// Splits the decoded file into lines; one final newline is allowed, "\r\n" is taken as "\n".
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Only one trailing newline is dropped. A file ending in a blank line keeps an extra empty line
  // and fails the line count.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == text.npos ? text.npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == text.npos) break;
    start = nl + 1;
  }
  return lines;
}

bool hasNul(std::string_view s) { return s.find('\0') != s.npos; }

}  // namespace

std::string keyIdText(const std::array<uint8_t, 8>& keyId) {
  uint64_t id = 0;
  // Byte 7 ends up most significant: keyId {0xAB, 0x01, 0, ...} gives 0x01AB, printed "1AB".
  for (int i = 7; i >= 0; --i) id = id << 8 | keyId[i];
  char text[17];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(id));
  return text;
}

Expected<MinisignPublicKey> parseMinisignPublicKey(std::string_view publicKeyBase64) {
  if (publicKeyBase64.empty()) return Error{"no public key is configured for updates"};
  auto file = decodeBase64(publicKeyBase64);
  if (!file) return Error{"the update public key is not valid Base64"};
  std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  auto lines = splitLines(text);
  // A key file must be exactly two lines, and text with any NUL byte is refused outright.
  if (hasNul(text) || lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return Error{"the update public key is not a minisign public-key file"};
  auto key = decodeBase64(lines[1]);
  // 42 bytes: the two-byte tag "Ed", the 8-byte key id at offset 2 and the 32-byte Ed25519 key at
  // offset 10.
  if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd')
    return Error{"the update public key is not a minisign Ed25519 key"};
  MinisignPublicKey out;
  std::memcpy(out.keyId.data(), key->data() + 2, 8);
  std::memcpy(out.key.data(), key->data() + 10, 32);
  return out;
}

Expected<MinisignSignature> parseMinisignSignature(std::string_view signatureBase64) {
  auto file = decodeBase64(signatureBase64);
  if (!file) return Error{"the update signature is not valid Base64"};
  std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  auto lines = splitLines(text);
  if (hasNul(text) || lines.size() != 4 || !lines[0].starts_with(kUntrusted) ||
      !lines[2].starts_with(kTrusted))
    return Error{"the update signature is not a minisign signature file"};
  auto sig = decodeBase64(lines[1]);
  // 74 bytes: the tag "Ed" or "ED", the 8-byte key id at offset 2 and the 64-byte signature at
  // offset 10. The tag's second byte picks prehashing below.
  if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D'))
    return Error{"the update signature's signature line is malformed or of an unknown kind"};
  auto global = decodeBase64(lines[3]);
  if (!global || global->size() != 64)
    return Error{"the update signature's trusted-comment signature line is malformed"};
  MinisignSignature out;
  out.prehashed = (*sig)[1] == 'D';
  std::memcpy(out.keyId.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  // The rest of the third line is kept byte for byte, since the global signature is checked over
  // exactly these bytes.
  out.trustedComment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(out.globalSignature.data(), global->data(), 64);
  return out;
}

Expected<bool> verifyMinisign(std::span<const uint8_t> file, const MinisignSignature& signature,
                              const MinisignPublicKey& publicKey) {
  if (!initSodium()) return Error{"the signature library could not be initialised"};
  if (signature.keyId != publicKey.keyId)
    return Error{"the update was signed with another key (key id " + keyIdText(signature.keyId) +
                 ", expected " + keyIdText(publicKey.keyId) + ")"};
  static const uint8_t kNothing = 0;  // an empty file still needs a valid pointer
  const uint8_t* data = file.empty() ? &kNothing : file.data();
  bool fileOk;
  if (signature.prehashed) {
    uint8_t hash[crypto_generichash_BYTES_MAX];
    // The hash fills crypto_generichash_BYTES_MAX bytes, and only that hash, not the file, goes to
    // the Ed25519 check.
    crypto_generichash(hash, sizeof hash, data, file.size(), nullptr, 0);
    fileOk = crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash,
                                         publicKey.key.data()) == 0;
  } else {
    fileOk = crypto_sign_verify_detached(signature.signature.data(), data, file.size(),
                                         publicKey.key.data()) == 0;
  }
  // A bad file signature returns false without checking the global signature.
  if (!fileOk) return false;
  // Building the message from this signature's own bytes ties the trusted comment to this file
  // signature. A comment taken from another .minisig fails here.
  std::vector<uint8_t> signedComment(signature.signature.begin(), signature.signature.end());
  signedComment.insert(signedComment.end(), signature.trustedComment.begin(),
                       signature.trustedComment.end());
  return crypto_sign_verify_detached(signature.globalSignature.data(), signedComment.data(),
                                     signedComment.size(), publicKey.key.data()) == 0;
}

Expected<bool> verifyMinisign(std::span<const uint8_t> file, std::string_view signatureBase64,
                              std::string_view publicKeyBase64) {
  // The key is parsed first, so a missing or bad configured key is reported even when the
  // signature is also malformed.
  auto key = parseMinisignPublicKey(publicKeyBase64);
  if (!key) return Error{key.error()};
  auto signature = parseMinisignSignature(signatureBase64);
  if (!signature) return Error{signature.error()};
  return verifyMinisign(file, *signature, *key);
}

}  // namespace ferrodoc::update
