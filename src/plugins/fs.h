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

// Creates or empties `openPath` (never through a final symlink, never a regular file with other
// hard links unless it is `guard.chosenFile`) and writes exactly `bytes`. A write that fails or
// is cancelled half-way removes the file, so no torn file is left that looks whole. Errors name
// `shownPath`, the path as the page gave it.
Expected<Done> writeWholeFile(const std::string& openPath, const std::string& shownPath,
                              std::span<const uint8_t> bytes, const WriteGuard& guard = {});

// The same, with the bytes written into the open descriptor by `fill` (an errno, 0 for success).
Expected<Done> fillWholeFile(const std::string& openPath, const std::string& shownPath,
                             const std::function<Expected<int>(int fd)>& fill,
                             const WriteGuard& guard = {});

}  // namespace ferrodoc
