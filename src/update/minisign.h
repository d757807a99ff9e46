#pragma once
// minisign signatures (Ed25519, plain "Ed" or BLAKE2b-prehashed "ED"), read strictly.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace ferrodoc::update {

struct MinisignPublicKey {
  std::array<uint8_t, 8> keyId;
  std::array<uint8_t, 32> key;
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
  std::array<uint8_t, 8> keyId;
  std::array<uint8_t, 64> signature;
  std::string trustedComment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> globalSignature;  // over signature || trustedComment
};

// Both take the Base64 of the whole file text (.pub: comment line + key line; .minisig: untrusted
// comment, signature, trusted comment, global signature).
Expected<MinisignPublicKey> parseMinisignPublicKey(std::string_view publicKeyBase64);
Expected<MinisignSignature> parseMinisignSignature(std::string_view signatureBase64);

// A key id as minisign prints it: the little-endian number in hex, no leading zeros.
std::string keyIdText(const std::array<uint8_t, 8>& keyId);

// Error: malformed input, or a signature made with another key. false: the signature or the
// trusted comment's signature does not verify. true only when both verify.
Expected<bool> verifyMinisign(std::span<const uint8_t> file, const MinisignSignature& signature,
                              const MinisignPublicKey& publicKey);
Expected<bool> verifyMinisign(std::span<const uint8_t> file, std::string_view signatureBase64,
                              std::string_view publicKeyBase64);

}  // namespace ferrodoc::update
