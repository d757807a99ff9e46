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

Expected<nlohmann::json> writeFile(WritablePaths& writable, const Services& services,
                                   const InvokeMessage& message) {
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
  // Bytes the page staged in the web view (large results) instead of sending them along.
  const nlohmann::json* staged = args::find(message.payload, "staged");
  uint64_t token = 0;
  if (staged) {
    // (is_number_integer holds for unsigned numbers too)
    if (!staged->is_number_integer() || staged->get<int64_t>() <= 0)
      return args::invalid(message, "staged must be a positive integer");
    if (!message.data.empty()) return args::invalid(message, "staged bytes and data together");
    if (!services.writeStaged) return args::invalid(message, "staged bytes are not available");
    token = staged->get<uint64_t>();
  }
  auto target = writable.check(*path);
  if (!target) return Error{target.error()};
  auto written = staged ? fillWholeFile(*target, *path, [&](int fd) { return services.writeStaged(token, fd); })
                        : writeWholeFile(*target, *path, message.data);
  if (!written) return Error{written.error()};
  return nlohmann::json(nullptr);
}

// The page writes whole files only. A stream would hold a descriptor that only the
// resource-close command could release, and no such command exists here.
Expected<nlohmann::json> streamUnsupported(const InvokeMessage& message) {
  return Error{message.cmd + " is not supported: write the whole file with fs.writeFile"};
}

}  // namespace

Expected<Done> fillWholeFile(const std::string& openPath, const std::string& shownPath,
                             const std::function<Expected<int>(int fd)>& fill) {
  // 0666: the kernel takes the umask off.
  int fd;
  do {
    fd = ::open(openPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error{"failed to open file at path: " + shownPath + ": " + reason(errno)};

  auto filled = fill(fd);
  if (!filled) {
    ::close(fd);
    return Error{"failed to write bytes to file at path: " + shownPath + ": " + filled.error()};
  }
  if (filled.value() != 0) {
    ::close(fd);
    return Error{"failed to write bytes to file at path: " + shownPath + ": " + reason(filled.value())};
  }
  // A late error (a full disk on some file systems) may surface only here.
  if (::close(fd) != 0 && errno != EINTR)
    return Error{"failed to write bytes to file at path: " + shownPath + ": " + reason(errno)};
  return Done{};
}

Expected<Done> writeWholeFile(const std::string& openPath, const std::string& shownPath,
                              std::span<const uint8_t> bytes) {
  return fillWholeFile(openPath, shownPath, [bytes](int fd) -> Expected<int> {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, std::min(bytes.size() - done, kWriteChunk));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;  // never for a regular file; do not spin
      done += size_t(n);
    }
    return 0;
  });
}

Plugin makeFsPlugin(WritablePaths& writable, const Services& services) {
  return Plugin{"fs",
                {{"write_file",
                  [&writable, &services](const InvokeMessage& m) { return writeFile(writable, services, m); }},
                 {"open", streamUnsupported},
                 {"write", streamUnsupported}}};
}

}  // namespace ferrodoc
