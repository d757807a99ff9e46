#include "util/write_out.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace ferrodoc {
namespace {

// Below this a pipe costs more than it spares.
constexpr size_t kSpliceFrom = size_t(256) << 10;
constexpr int kPipeSize = 1 << 20;

int writePlain(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // never for a regular file; do not spin
    done += size_t(n);
  }
  return 0;
}

// Errors that say only that this file (or this system) takes no splice.
bool spliceRefused(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM ||
         error == EXDEV;
}

struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

}  // namespace

int writeOut(int fd, const uint8_t* data, size_t size) {
  if (size < kSpliceFrom) return writePlain(fd, data, size);
  Pipe pipe;
  if (::pipe2(pipe.fds, O_CLOEXEC) != 0) return writePlain(fd, data, size);
  ::fcntl(pipe.fds[1], F_SETPIPE_SZ, kPipeSize);  // the default 64 KiB works too, more slowly
  const int capacity = ::fcntl(pipe.fds[1], F_GETPIPE_SZ);
  const size_t step = capacity > 0 ? size_t(capacity) : size_t(65536);

  size_t done = 0;  // bytes in the file; what the pipe holds is still in memory at data + done
  while (done < size) {
    iovec piece{const_cast<uint8_t*>(data + done), size - done < step ? size - done : step};
    const ssize_t queued = ::vmsplice(pipe.fds[1], &piece, 1, 0);
    if (queued < 0) {
      if (errno == EINTR) continue;
      if (spliceRefused(errno)) return writePlain(fd, data + done, size - done);
      return errno;
    }
    if (queued == 0) return writePlain(fd, data + done, size - done);
    size_t left = size_t(queued);
    while (left > 0) {
      const ssize_t moved = ::splice(pipe.fds[0], nullptr, fd, nullptr, left, SPLICE_F_MOVE);
      if (moved < 0) {
        if (errno == EINTR) continue;
        // What the pipe still holds is dropped with it and written from memory instead.
        if (spliceRefused(errno)) return writePlain(fd, data + done, size - done);
        return errno;
      }
      if (moved == 0) return EIO;
      left -= size_t(moved);
      done += size_t(moved);
    }
  }
  return 0;
}

}  // namespace ferrodoc
