#pragma once
// Answering one request on the shell's own scheme: request URL in, status + headers + body out.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

// An answer's bytes, never changed once made: every answer of the same asset can share one copy,
// and an answer on its way to the web view holds it without copying it.
class Body {
 public:
  using Bytes = std::vector<unsigned char>;
  Body() = default;
  Body(Bytes bytes) : bytes_(std::make_shared<const Bytes>(std::move(bytes))) {}  // NOLINT
  explicit Body(std::shared_ptr<const Bytes> shared) : bytes_(std::move(shared)) {}

  const unsigned char* data() const { return bytes_ ? bytes_->data() : nullptr; }
  size_t size() const { return bytes_ ? bytes_->size() : 0; }
  bool empty() const { return size() == 0; }
  const unsigned char* begin() const { return data(); }
  const unsigned char* end() const { return data() + size(); }
  operator std::span<const unsigned char>() const { return {data(), size()}; }  // NOLINT
  operator const Bytes&() const { return bytes_ ? *bytes_ : none(); }           // NOLINT
  // Whoever keeps this keeps the bytes.
  const std::shared_ptr<const Bytes>& shared() const { return bytes_; }

 private:
  static const Bytes& none() {
    static const Bytes empty;
    return empty;
  }
  std::shared_ptr<const Bytes> bytes_;
};

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  Body body;
  std::shared_ptr<FileBody> file;  // when set, the body comes from here

  const std::string* header(std::string_view name) const;
};

// The decoded bodies of one table's assets that some answer still holds, by key: a thousand
// requests for one asset at once decode it once and hold it once. A body is let go with its
// last answer, so nothing stays in memory for a file the page is done with. Safe from any
// thread; it may go before the bodies it handed out.
class SharedBodies {
 public:
  // The body held for `key`, else the one `make` returns, then held for `key`; nothing when
  // `make` gives nothing. Two threads asking at once may both make it; one copy is kept.
  std::optional<Body> find(std::string_view key, const std::function<std::optional<Body>()>& make);
  // Keys whose body is held at the moment.
  size_t held() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::weak_ptr<const Body::Bytes>, std::less<>> bodies_;
};

struct ServeSettings {
  std::string_view origin = kOrigin;     // scheme and host the URL must start with
  std::string_view policy;               // the configured content security policy
  std::vector<std::string> unmodifiable;  // directives the shell never extends ("style-src")
  // The bodies of the table served, shared between its answers; null: each decodes its own.
  SharedBodies* shared = nullptr;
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
// The policy with 'self' (if missing) and the hashes appended to script-src. Directives
// named in `unmodifiable` are left as they are; a policy without script-src is unchanged.
std::string policyWithHashes(std::string_view policy, std::span<const ScriptHash> hashes,
                             std::span<const std::string> unmodifiable);

AssetResponse serveAsset(const EmbeddedAssetTable& table, std::string_view url,
                         const ServeSettings& settings);

}  // namespace ferrodoc
