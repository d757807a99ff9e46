#pragma once
#include <functional>
#include <span>

#include "bridge/scopes.h"
#include "plugins/plugin.h"
#include "plugins/services.h"

namespace ferrodoc {

// write_file: the whole file in one call, to a path the save dialog returned.
// open and write (the stream form) are refused as unsupported: see fs.cpp.
Plugin makeFsPlugin(WritablePaths& writable, const Services& services);

// Creates or empties `openPath` (never through a final symlink) and writes exactly `bytes`.
// Errors name `shownPath`, the path as the page gave it.
Expected<Done> writeWholeFile(const std::string& openPath, const std::string& shownPath,
                              std::span<const uint8_t> bytes);

// The same, with the bytes written into the open descriptor by `fill` (an errno, 0 for success).
Expected<Done> fillWholeFile(const std::string& openPath, const std::string& shownPath,
                             const std::function<Expected<int>(int fd)>& fill);

}  // namespace ferrodoc
