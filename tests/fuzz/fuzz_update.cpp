// Release manifests and minisign texts from the network: arbitrary bytes must give a value or
// an error, never a crash; a signature that verifies must stop verifying when the file changes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/manifest.h"
#include "update/minisign.h"

using namespace ferrodoc::update;

namespace {

// A real key (Base64 of a minisign .pub file); the seeds carry its signatures over "ferro".
constexpr std::string_view kPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOEYzQzIzNjFCN0QxMUFEOApSV1RZR3RHM1lTTThq"
    "MVF6NmMrbVdNNkI1eTZ0MVQwemYvNFQ2UDB5UERTWHhCZ3IzN0hhSk1YWgo=";

void checkSignature(std::string_view file, std::string_view signature) {
  auto bytes = [](std::string_view s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  auto ok = verifyMinisign(bytes(file), signature, kPublicKey);
  if (!ok || !*ok) return;
  std::string changed(file);
  changed.push_back('!');
  auto again = verifyMinisign(bytes(changed), signature, kPublicKey);
  if (!again || *again) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The first byte picks the target, so one corpus serves all three.
  switch (data[0] % 3) {
    case 0: {
      auto release = parseReleaseManifest(rest, kLinuxPlatformKeys);
      if (release && (release->url.empty() || release->signature.empty())) __builtin_trap();
      break;
    }
    case 1:
      checkSignature("ferro", rest);
      break;
    default: {  // "file\nsignature", and the same bytes as a public key
      size_t cut = rest.find('\n');
      if (cut == std::string_view::npos) cut = rest.size();
      checkSignature(rest.substr(0, cut), rest.substr(cut == rest.size() ? cut : cut + 1));
      (void)parseMinisignPublicKey(rest);
      break;
    }
  }
  return 0;
}
