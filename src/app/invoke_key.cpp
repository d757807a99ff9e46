/*
 * Draws 16 bytes from getrandom, retrying after signal interruptions and short reads, and returns
 * them Z85-encoded; a failing random source becomes an error carrying the system's message.
 */
#include "app/invoke_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "util/z85.h"

namespace ferrodoc {

Expected<std::string> makeInvokeKey() {
  std::array<uint8_t, 16> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{std::string("the system's random source failed: ") + std::strerror(errno)};
    }
    got += size_t(n);
  }
  return *z85Encode(bytes);
}

}  // namespace ferrodoc
