#include "plugins/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bridge/uri.h"
#include "util/new_file.h"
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

Error openError(const std::string& shownPath, int error) {
  return Error{"failed to open file at path: " + shownPath + ": " + reason(error)};
}

Error writeError(const std::string& shownPath, int error) {
  return Error{"failed to write bytes to file at path: " + shownPath + ": " + reason(error)};
}

// The existing file at the path, opened for writing without following a link, emptying it or
// waiting on a pipe: that it may be written is what allows replacing it. -1 with `missing` set
// when nothing is there; an error for anything that may not be written.
Expected<int> openExisting(const std::string& openPath, const std::string& shownPath,
                           const WriteGuard& guard, struct stat& st, bool& missing) {
  missing = false;
  int fd;
  do {
    fd = ::open(openPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ENOENT) {
    missing = true;
    return -1;
  }
  if (fd < 0 && errno == ENXIO) return notRegular(shownPath, S_IFIFO);  // a pipe with no reader
  if (fd < 0 && errno == ELOOP && ::lstat(openPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return notRegular(shownPath, st.st_mode);
  if (fd < 0) return openError(shownPath, errno);
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return openError(shownPath, error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return notRegular(shownPath, st.st_mode);
  }
  // O_NOFOLLOW stops symbolic links only: another name for a file elsewhere, put here after the
  // dialog, would otherwise stand for that file.
  const FileIdentity opened{st.st_dev, st.st_ino};
  if (st.st_nlink > 1 && guard.chosenFile != opened) {
    ::close(fd);
    return Error{"forbidden path: " + shownPath +
                 ": the file there has other names (hard links) that no save dialog returned"};
  }
  return fd;
}

// Runs `fill` into `fd` and tells how it went: an error for a fill that failed, was cut short
// by closing, or whose bytes did not all reach the file.
Expected<Done> filled(int fd, const std::string& shownPath,
                      const std::function<Expected<int>(int fd)>& fill, const WriteGuard& guard) {
  auto result = fill(fd);
  if (!(result && result.value() == 0) && guard.closing && guard.closing->cancelled())
    return closingError(shownPath);
  if (!result)
    return Error{"failed to write bytes to file at path: " + shownPath + ": " + result.error()};
  if (result.value() != 0) return writeError(shownPath, result.value());
  return Done{};
}

// Where the folder takes no new file but the file itself may be written: the bytes go into the
// file in place, as the only way there is. Its old bytes cannot be kept then; a write that fails
// removes the file, so no torn file is left that looks whole.
Expected<Done> fillInPlace(int fd, const std::string& openPath, const std::string& shownPath,
                           const std::function<Expected<int>(int fd)>& fill,
                           const WriteGuard& guard) {
  if (::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    return openError(shownPath, error);
  }
  if (auto done = filled(fd, shownPath, fill, guard); !done) {
    discard(fd, openPath);
    return done;
  }
  if (::close(fd) != 0 && errno != EINTR) return writeError(shownPath, errno);
  return Done{};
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
  bool missing = false;
  auto existing = openExisting(openPath, shownPath, guard, st, missing);
  if (!existing) return Error{existing.error()};
  const int old = existing.value();

  // The bytes go into a new file beside the chosen one, which replaces it only once every byte
  // is there: a write that fails (a full disk) or is cut short leaves the old file as it was.
  // 0666 for a new file: the kernel takes the umask off.
  std::string part;
  const int fd = createFileBeside(openPath, missing ? 0666 : (st.st_mode & 07777), part);
  if (fd < 0) {
    if (!missing && folderRefusesNewFiles(-fd)) {
      // A regular file is written in blocking writes (the content process writes into its own
      // copy of this descriptor, which shares the flag).
      if (const int flags = ::fcntl(old, F_GETFL);
          flags < 0 || ::fcntl(old, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(old);
        return openError(shownPath, error);
      }
      return fillInPlace(old, openPath, shownPath, fill, guard);
    }
    if (old >= 0) ::close(old);
    return openError(shownPath, -fd);
  }
  if (old >= 0) {
    // The old file's owner where allowed, then its permissions, past the umask (in this order:
    // a change of owner clears the set-id bits).
    (void)!::fchown(fd, st.st_uid, st.st_gid);
    ::fchmod(fd, st.st_mode & 07777);
    ::close(old);
  }

  auto done = filled(fd, shownPath, fill, guard);
  // Over a file, the bytes reach the disk before the name moves: a late error (a full disk on
  // some file systems) surfaces here, and a crash cannot leave the name on a file not yet
  // written. A new name risks no old file and is spared the wait.
  if (done && !missing && ::fsync(fd) != 0 && errno != EINVAL) done = writeError(shownPath, errno);
  // What stands at the path now is replaced by name, never written through: only a folder (or
  // what is no file at all) put there since keeps it.
  if (done && ::lstat(openPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    done = notRegular(shownPath, st.st_mode);
  if (done && ::rename(part.c_str(), openPath.c_str()) != 0) done = writeError(shownPath, errno);
  if (!done) {
    discard(fd, part);
    return done;
  }
  if (::close(fd) != 0 && errno != EINTR) return writeError(shownPath, errno);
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
