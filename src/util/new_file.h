#pragma once
// A new file made beside an existing path, for bytes that replace it only once they are whole.
#include <sys/types.h>

#include <string>

namespace ferrodoc {

// Creates a new, hidden file in the folder of `path` (exclusively: never an existing file, never
// through a link) with `mode` (less the umask). Gives its descriptor and sets `created` to its
// path, or gives minus the errno. Its name is short, so that it fits beside a name of any
// length.
int createFileBeside(const std::string& path, mode_t mode, std::string& created);

// Errors that say the folder takes no new file (no write permission there, a read-only mount,
// an attribute), rather than that the disk is full or the like.
bool folderRefusesNewFiles(int error);

}  // namespace ferrodoc
