#include "app/dropped_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/invoke_key.h"

namespace ferrodoc {

namespace {

std::string randomToken() {
  // Two invoke keys' worth of randomness; Z85 letters that need no escaping in a URL path.
  std::string token;
  for (int i = 0; i < 2; ++i) {
    auto key = makeInvokeKey();
    if (!key) return {};
    for (char c : *key) {
      static const char kHex[] = "0123456789abcdef";
      token += kHex[(unsigned char)c >> 4];
      token += kHex[(unsigned char)c & 15];
    }
  }
  return token;
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

AssetResponse plain(int status, const std::string& text) {
  AssetResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(kOrigin)}};
  r.body.assign(text.begin(), text.end());
  return r;
}

}  // namespace

namespace {

// Opened without blocking: a named pipe dropped (or swapped in) must not hang the caller.
int openDropped(const std::string& path) {
  if (path.empty() || path[0] != '/') return -1;
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

bool readableFile(const std::string& path) {
  int fd = openDropped(path);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

}  // namespace

std::string DroppedFiles::add(const std::string& path) {
  std::string token = randomToken();
  std::lock_guard lock(mutex_);
  pending_[token] = path;
  return std::string(kOrigin) + std::string(kDropPrefix) + token;
}

std::optional<AssetResponse> DroppedFiles::serve(std::string_view url) {
  std::string prefix = std::string(kOrigin) + std::string(kDropPrefix);
  if (!url.starts_with(prefix)) return std::nullopt;
  std::string token(url.substr(prefix.size()));
  std::string path;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(token);
    if (it == pending_.end()) return plain(404, "no such dropped file");
    path = it->second;
    pending_.erase(it);  // readable once
  }
  int fd = openDropped(path);
  if (fd < 0) return plain(404, "the dropped file could not be read");
  struct stat st {};
  AssetResponse r;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    r.body.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < r.body.size()) {
      ssize_t n = ::read(fd, r.body.data() + got, r.body.size() - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    r.body.resize(got);
  } else {
    ::close(fd);
    return plain(404, "the dropped item is not a file");
  }
  ::close(fd);
  r.headers = {{"Content-Type", "application/octet-stream"},
               {"Access-Control-Allow-Origin", std::string(kOrigin)}};
  return r;
}

std::string DroppedFiles::dropScript(double x, double y, const std::vector<std::string>& paths) {
  nlohmann::json files = nlohmann::json::array();
  size_t unreadable = 0;
  for (const std::string& p : paths) {
    if (!readableFile(p)) {
      ++unreadable;
      continue;
    }
    files.push_back({{"url", add(p)}, {"name", baseName(p)}});
  }
  // Invalid UTF-8 in a file name becomes U+FFFD rather than failing the drop.
  return "window.__ferrodocDrop && window.__ferrodocDrop(" + std::to_string(x) + "," +
         std::to_string(y) + "," +
         files.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "," +
         std::to_string(unreadable) + ");";
}

}  // namespace ferrodoc
