#pragma once
// Answering one request on the shell's own scheme: request URL in, status + headers + body out.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_table.h"

namespace ferrodoc {

// The page's origin never changes: storage is keyed by it.
inline constexpr std::string_view kScheme = "ferrodoc";
inline constexpr std::string_view kHost = "app";
inline constexpr std::string_view kOrigin = "ferrodoc://app";

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<unsigned char> body;

  const std::string* header(std::string_view name) const;
};

struct ServeSettings {
  std::string_view origin = kOrigin;     // scheme and host the URL must start with
  std::string_view policy;               // the configured content security policy
  std::vector<std::string> unmodifiable;  // directives the shell never extends ("style-src")
};

// The path a request URL names: cut at "?"/"#", origin removed, one trailing "/" removed.
// Empty when the URL is not on `origin` (another scheme, host or port).
std::string requestPath(std::string_view url, std::string_view origin);
// Percent-decoding; "%" not followed by two hex digits stays as it is, and byte sequences
// that are not UTF-8 become U+FFFD (one per maximal ill-formed subpart).
std::string percentDecode(std::string_view path);
// The bytes as UTF-8 text, ill-formed sequences replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);
// "/" + components joined by "/" ("/" and "\" separate; empty and "." dropped, ".." kept
// as a component, so it can only ever miss in the table).
std::string formKey(std::string_view path);
// Media type from the requested path and the served bytes: content signatures first
// (not for ".svg", and a "text/plain" match does not count), then the extension.
std::string mediaTypeFor(std::string_view path, std::span<const unsigned char> bytes);
// The policy with 'self' (if missing) and the hashes appended to script-src. Directives
// named in `unmodifiable` are left as they are; a policy without script-src is unchanged.
std::string policyWithHashes(std::string_view policy, std::span<const ScriptHash> hashes,
                             std::span<const std::string> unmodifiable);

AssetResponse serveAsset(const EmbeddedAssetTable& table, std::string_view url,
                         const ServeSettings& settings);

}  // namespace ferrodoc
