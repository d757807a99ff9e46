#include "plugins/fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bridge/uri.h"

namespace ferrodoc {
namespace {

// Linux moves at most this much per write() anyway.
constexpr size_t kWriteChunk = size_t(1) << 30;

std::string reason(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

Expected<nlohmann::json> writeFile(WritablePaths& writable, const InvokeMessage& message) {
  const nlohmann::json* encoded = args::find(message.payload, "path");
  if (!encoded || !encoded->is_string()) return args::invalid(message, "path must be a string");
  auto path = decodeUriComponent(encoded->get<std::string>());
  if (!path) return args::invalid(message, "path: " + path.error());
  // Options that would change what is written are not silently ignored.
  if (const auto* options = args::find(message.payload, "options")) {
    if (!options->is_object()) return args::invalid(message, "options must be an object or null");
    for (const auto& [name, value] : options->items())
      if (!value.is_null()) return args::invalid(message, "unsupported option \"" + name + "\"");
  }
  auto target = writable.check(*path);
  if (!target) return Error{target.error()};
  auto written = writeWholeFile(*target, *path, message.data);
  if (!written) return Error{written.error()};
  return nlohmann::json(nullptr);
}

// The page writes whole files only. A stream would hold a descriptor that only the
// resource-close command could release, and no such command exists here.
Expected<nlohmann::json> streamUnsupported(const InvokeMessage& message) {
  return Error{message.cmd + " is not supported: write the whole file with fs.writeFile"};
}

}  // namespace

Expected<Done> writeWholeFile(const std::string& openPath, const std::string& shownPath,
                              std::span<const uint8_t> bytes) {
  // 0666: the kernel takes the umask off.
  int fd;
  do {
    fd = ::open(openPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error{"failed to open file at path: " + shownPath + ": " + reason(errno)};

  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, std::min(bytes.size() - done, kWriteChunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return Error{"failed to write bytes to file at path: " + shownPath + ": " + reason(error)};
    }
    if (n == 0) {  // never for a regular file; do not spin
      ::close(fd);
      return Error{"failed to write bytes to file at path: " + shownPath + ": " + reason(EIO)};
    }
    done += size_t(n);
  }
  // A late error (a full disk on some file systems) may surface only here.
  if (::close(fd) != 0 && errno != EINTR)
    return Error{"failed to write bytes to file at path: " + shownPath + ": " + reason(errno)};
  return Done{};
}

Plugin makeFsPlugin(WritablePaths& writable) {
  return Plugin{"fs",
                {{"write_file", [&writable](const InvokeMessage& m) { return writeFile(writable, m); }},
                 {"open", streamUnsupported},
                 {"write", streamUnsupported}}};
}

}  // namespace ferrodoc
