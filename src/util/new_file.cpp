/*
 * Creates a hidden file with a random name beside a given path, retrying on name clashes. It also
 * sorts out the errors that mean the folder takes no new files.
 */
#include "util/new_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace ferrodoc {

int createFileBeside(const std::string& path, mode_t mode, std::string& created) {
  const size_t slash = path.rfind('/');
  // No slash gives the current folder. A slash at index 0 leaves the folder empty, so the name's
  // own leading "/" puts the file in the root.
  const std::string folder =
      slash == std::string::npos ? "." : slash == 0 ? std::string() : path.substr(0, slash);
  for (int attempt = 0; attempt < 8; ++attempt) {
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != ssize_t(sizeof random))
      random = uint64_t(::getpid()) << 32 ^ uint64_t(::time(nullptr)) ^ uint64_t(attempt);
    char name[40];
    std::snprintf(name, sizeof name, "/.ferrodoc-%016llx.part",
                  static_cast<unsigned long long>(random));
    created = folder + name;
    int fd;
    do {
      fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                  mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -errno;
  }
  return -EEXIST;
}

bool folderRefusesNewFiles(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

}  // namespace ferrodoc
