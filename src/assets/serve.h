#pragma once
// Answering one request on the shell's own scheme: request URL in, status + headers + body out.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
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

// A body read from an open file, piece by piece, in place of `body`: so a file's size costs
// no memory. Owns the descriptor until it is taken.
struct FileBody {
  FileBody(int fd, uint64_t length) : fd(fd), length(length) {}
  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;
  // The descriptor, now the caller's to close; -1 once taken.
  int take() { return std::exchange(fd, -1); }

  int fd;
  uint64_t length;
};

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<unsigned char> body;
  std::shared_ptr<FileBody> file;  // when set, the body comes from here
  // Kept as long as `body` is: the body's share of the budget below.
  std::shared_ptr<const void> hold;

  const std::string* header(std::string_view name) const;
};

// Bounds the decoded bodies held at one time, from their decoding until the web view has read
// them: thousands of requests at once must not each hold a whole body. A body that does not fit
// waits for others to be let go; one alone always goes through, however large.
class BodyBudget {
 public:
  static constexpr size_t kDefaultBytes = size_t(64) << 20;  // some forty pdf.js workers
  // A body whose answer the web view never reads must not stall every later one for good.
  static constexpr std::chrono::milliseconds kPatience{5000};

  explicit BodyBudget(size_t bytes = kDefaultBytes) : limit_(bytes) {}
  // The process's own: for every answer of the own scheme.
  static BodyBudget& shared();

  // Waits until `bytes` fit beside those held (or `patience` has passed); the ticket gives
  // them back when the last copy of it goes. Call it off the main thread.
  std::shared_ptr<const void> take(size_t bytes, std::chrono::milliseconds patience = kPatience);
  size_t held() const;

 private:
  void give(size_t bytes);

  mutable std::mutex mutex_;
  std::condition_variable freed_;
  size_t limit_;
  size_t held_ = 0;
};

struct ServeSettings {
  std::string_view origin = kOrigin;     // scheme and host the URL must start with
  std::string_view policy;               // the configured content security policy
  std::vector<std::string> unmodifiable;  // directives the shell never extends ("style-src")
  BodyBudget* budget = &BodyBudget::shared();  // null: bodies are not counted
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
