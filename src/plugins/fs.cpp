#include "plugins/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bridge/uri.h"
#include "util/write_out.h"

namespace ferrodoc {
namespace {

// Small enough that closing the application stops a large write within moments.
constexpr size_t kWriteChunk = size_t(64) << 20;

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
  auto target = writable.target(*path);
  if (!target) return Error{target.error()};
  const WriteGuard guard{target->chosenFile, services.closing.get()};
  auto written =
      staged ? fillWholeFile(target->path, *path,
                             [&](int fd) { return services.writeStaged(token, fd); }, guard)
             : writeWholeFile(target->path, *path, message.data, guard);
  if (!written) return Error{written.error()};
  return nlohmann::json(nullptr);
}

// The page writes whole files only. A stream would hold a descriptor that only the
// resource-close command could release, and no such command exists here.
Expected<nlohmann::json> streamUnsupported(const InvokeMessage& message) {
  return Error{message.cmd + " is not supported: write the whole file with fs.writeFile"};
}

}  // namespace

namespace {

Error closingError(const std::string& shownPath) {
  return Error{"failed to write bytes to file at path: " + shownPath +
               ": the application is closing; the unfinished file was removed"};
}

const char* kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a plain file";
}

Error notRegular(const std::string& shownPath, mode_t mode) {
  return Error{"failed to open file at path: " + shownPath + ": it is " + kindOf(mode) +
               ", not a regular file; nothing was written"};
}

// Removes what a failed write left, but only while the path still names the file written to.
void discard(int fd, const std::string& openPath) {
  struct stat ours, there;
  if (::fstat(fd, &ours) == 0 && S_ISREG(ours.st_mode) && ::lstat(openPath.c_str(), &there) == 0 &&
      ours.st_dev == there.st_dev && ours.st_ino == there.st_ino)
    ::unlink(openPath.c_str());
  ::close(fd);
}

}  // namespace

Expected<Done> fillWholeFile(const std::string& openPath, const std::string& shownPath,
                             const std::function<Expected<int>(int fd)>& fill,
                             const WriteGuard& guard) {
  if (guard.closing && guard.closing->cancelled()) return closingError(shownPath);
  // A pipe, socket or device put at the path after the dialog is never opened at all: opening
  // one may block or act (a tape rewinds, a terminal becomes ours) and its bytes would go to
  // whoever reads there.
  struct stat st;
  if (::lstat(openPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) &&
      !S_ISLNK(st.st_mode))
    return notRegular(shownPath, st.st_mode);
  // Not truncated on open: a file that may not be written must keep its bytes. 0666: the
  // kernel takes the umask off. O_NONBLOCK: should the path change into a pipe between the
  // check above and here, the open fails or returns at once instead of waiting for a reader.
  int fd;
  do {
    fd = ::open(openPath.c_str(),
                O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ENXIO) return notRegular(shownPath, S_IFIFO);  // a pipe with no reader
  if (fd < 0 && errno == ELOOP && ::lstat(openPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return notRegular(shownPath, st.st_mode);
  if (fd < 0) return Error{"failed to open file at path: " + shownPath + ": " + reason(errno)};

  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return Error{"failed to open file at path: " + shownPath + ": " + reason(error)};
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return notRegular(shownPath, st.st_mode);
  }
  // A regular file is written as usual, in blocking writes (the content process writes into
  // its own copy of this descriptor, which shares the flag).
  if (const int flags = ::fcntl(fd, F_GETFL);
      flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return Error{"failed to open file at path: " + shownPath + ": " + reason(error)};
  }
  // O_NOFOLLOW stops symbolic links only: another name for a file elsewhere, put here after the
  // dialog, would have the bytes land in that file.
  const FileIdentity opened{st.st_dev, st.st_ino};
  if (st.st_nlink > 1 && guard.chosenFile != opened) {
    ::close(fd);
    return Error{"forbidden path: " + shownPath +
                 ": the file there has other names (hard links) that no save dialog returned"};
  }
  // Only a file with bytes is emptied: on ext4, emptying a file has its close wait for the
  // new bytes to start out to the disk, which a new file is spared.
  if (st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    return Error{"failed to open file at path: " + shownPath + ": " + reason(error)};
  }

  auto filled = fill(fd);
  // Cut short by closing: a file that got every byte stays, any other goes.
  if (!(filled && filled.value() == 0) && guard.closing && guard.closing->cancelled()) {
    discard(fd, openPath);
    return closingError(shownPath);
  }
  if (!filled) {
    discard(fd, openPath);
    return Error{"failed to write bytes to file at path: " + shownPath + ": " + filled.error()};
  }
  if (filled.value() != 0) {
    discard(fd, openPath);
    return Error{"failed to write bytes to file at path: " + shownPath + ": " + reason(filled.value())};
  }
  // A late error (a full disk on some file systems) may surface only here.
  if (::close(fd) != 0 && errno != EINTR)
    return Error{"failed to write bytes to file at path: " + shownPath + ": " + reason(errno)};
  return Done{};
}

Expected<Done> writeWholeFile(const std::string& openPath, const std::string& shownPath,
                              std::span<const uint8_t> bytes, const WriteGuard& guard) {
  return fillWholeFile(openPath, shownPath, [&](int fd) -> Expected<int> {
    for (size_t done = 0; done < bytes.size(); done += kWriteChunk) {
      if (guard.closing && guard.closing->cancelled()) return ECANCELED;
      if (int error = writeOut(fd, bytes.data() + done, std::min(bytes.size() - done, kWriteChunk)))
        return error;
    }
    return 0;
  }, guard);
}

Plugin makeFsPlugin(WritablePaths& writable, const Services& services) {
  return Plugin{"fs",
                {{"write_file",
                  [&writable, &services](const InvokeMessage& m) { return writeFile(writable, services, m); }},
                 {"open", streamUnsupported},
                 {"write", streamUnsupported}}};
}

}  // namespace ferrodoc
