#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <span>

#include "bridge/scopes.h"
#include "plugins/plugin.h"
#include "plugins/services.h"

namespace ferrodoc {

// write_file: the whole file in one call, to a path the save dialog returned.
// open and write (the stream form) are refused as unsupported: see fs.cpp.
Plugin makeFsPlugin(WritablePaths& writable, const Services& services);

// The most bytes one write can carry: the largest typed array the page's engine makes.
inline constexpr size_t kMaxWriteBytes = size_t(1) << 32;

// What a whole-file write checks besides the path.
struct WriteGuard {
  // The file the dialog's path named when the dialog returned it: the one regular file with
  // other hard links that may be written through.
  std::optional<FileIdentity> chosenFile;
  // When raised, the write stops at its next chunk.
  const Cancellation* closing = nullptr;
};

// Writes exactly `bytes` as the whole file at `openPath`: into a new file in the same folder,
// which replaces the file there by name only once every byte is written (and, over a file,
// flushed to the disk). A write that fails or is cancelled half-way removes only that new file,
// so what was there stays and no torn file is left that looks whole. Nothing is written through a final symlink, into
// anything but a regular file, or over a regular file with other hard links unless it is
// `guard.chosenFile`; a file that may not be written is not replaced. Where the folder takes no
// new file but the file there may be written, the file is emptied and written in place (and
// removed if that fails). Errors name `shownPath`, the path as the page gave it.
Expected<Done> writeWholeFile(const std::string& openPath, const std::string& shownPath,
                              std::span<const uint8_t> bytes, const WriteGuard& guard = {});

// The same, with the bytes written into the open descriptor by `fill` (an errno, 0 for success).
Expected<Done> fillWholeFile(const std::string& openPath, const std::string& shownPath,
                             const std::function<Expected<int>(int fd)>& fill,
                             const WriteGuard& guard = {});

}  // namespace ferrodoc
