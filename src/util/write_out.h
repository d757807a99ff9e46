#pragma once
// Writing bytes from memory to a file descriptor.

#include <cstddef>
#include <cstdint>

namespace ferrodoc {

// Writes all `size` bytes at `data` to `fd` at its offset: 0, or the errno of the failure.
// Large writes go through a pipe (vmsplice, then splice into the file): the kernel then
// copies from the memory's own pages instead of reading through the process's addresses,
// which on some virtual machines costs several times the copy for memory the kernel has not
// read before, as a page's freshly made result is. Where the file takes no splice, plain
// write() does the rest.
int writeOut(int fd, const uint8_t* data, size_t size);

}  // namespace ferrodoc
