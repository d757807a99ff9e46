#include "app/dropped_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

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
  r.body = std::vector<unsigned char>(text.begin(), text.end());
  return r;
}

}  // namespace

namespace {

// Opened without blocking: a named pipe dropped (or swapped in) must not hang the caller.
// `follow`: through a final symbolic link (what the user dropped may be one).
int openDropped(const std::string& path, bool follow = true) {
  if (path.empty() || path[0] != '/') return -1;
  return ::open(path.c_str(),
                O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
}

// Where a dropped path leads now, with every link resolved; the path itself when it leads
// nowhere.
std::string resolved(const std::string& path) {
  char* real = path.empty() || path[0] != '/' ? nullptr : ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out(real);
  std::free(real);
  return out;
}

constexpr const char* kNotAFile = "the dropped item is not a file";

// Why the page cannot take in this open file whole; null when it can.
const char* unfit(int fd, struct stat& st) {
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return kNotAFile;
  if (uint64_t(st.st_size) > kMaxDroppedBytes)
    return "the dropped file is larger than the page can hold";
  return nullptr;
}

enum class Fit { whole, unreadable, tooLarge };

Fit fitOf(const std::string& path) {
  int fd = openDropped(path);
  if (fd < 0) return Fit::unreadable;
  struct stat st {};
  const char* why = unfit(fd, st);
  ::close(fd);
  if (!why) return Fit::whole;
  return S_ISREG(st.st_mode) ? Fit::tooLarge : Fit::unreadable;
}

}  // namespace

std::string DroppedFiles::add(const std::string& path) {
  // The file the user dropped, by its place and identity now: the read takes exactly that
  // file, not whatever a link put at that name since leads to.
  Pending entry{resolved(path), std::nullopt};
  if (int fd = openDropped(entry.path, false); fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) entry.identity = {st.st_dev, st.st_ino};
    ::close(fd);
  }
  std::string token = randomToken();
  std::lock_guard lock(mutex_);
  pending_[token] = std::move(entry);
  return std::string(kOrigin) + std::string(kDropPrefix) + token;
}

std::optional<AssetResponse> DroppedFiles::serve(std::string_view url) {
  std::string prefix = std::string(kOrigin) + std::string(kDropPrefix);
  if (!url.starts_with(prefix)) return std::nullopt;
  std::string token(url.substr(prefix.size()));
  Pending dropped;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(token);
    if (it == pending_.end()) return plain(404, "no such dropped file");
    dropped = std::move(it->second);
    pending_.erase(it);  // readable once
  }
  int fd = openDropped(dropped.path, false);
  if (fd < 0 && errno == ELOOP) return plain(404, kNotAFile);
  if (fd < 0) return plain(404, "the dropped file could not be read");
  struct stat st {};
  if (const char* why = unfit(fd, st)) {
    ::close(fd);
    return plain(S_ISREG(st.st_mode) ? 413 : 404, why);
  }
  // Another file put in its place since the drop (through a link, or renamed there) is not
  // what the user dropped.
  if (!dropped.identity || dropped.identity->first != st.st_dev ||
      dropped.identity->second != st.st_ino) {
    ::close(fd);
    return plain(404, kNotAFile);
  }
  // Served from disk as the web view reads it; blocking reads from here on.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  AssetResponse r;
  r.file = std::make_shared<FileBody>(fd, uint64_t(st.st_size));
  r.headers = {{"Content-Type", "application/octet-stream"},
               {"Access-Control-Allow-Origin", std::string(kOrigin)}};
  return r;
}

std::string DroppedFiles::dropScript(double x, double y, const std::vector<std::string>& paths) {
  nlohmann::json files = nlohmann::json::array();
  size_t unreadable = 0, tooLarge = 0;
  for (const std::string& p : paths) {
    const Fit fit = fitOf(p);
    if (fit != Fit::whole) {
      ++unreadable;
      if (fit == Fit::tooLarge) ++tooLarge;
      continue;
    }
    files.push_back({{"url", add(p)}, {"name", baseName(p)}});
  }
  // Invalid UTF-8 in a file name becomes U+FFFD rather than failing the drop.
  return "window.__ferrodocDrop && window.__ferrodocDrop(" + std::to_string(x) + "," +
         std::to_string(y) + "," +
         files.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "," +
         std::to_string(unreadable) + "," + std::to_string(tooLarge) + ");";
}

}  // namespace ferrodoc
