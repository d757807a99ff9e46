#pragma once
// HTTPS downloads for the updater: https only, also after redirects.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/cancellation.h"
#include "util/expected.h"

namespace ferrodoc::update {

inline constexpr size_t kManifestMaxBytes = 1 << 20;

struct FetchOptions {
  std::string caFile;       // PEM file of trusted roots; empty: the system's store
  std::string accept;       // Accept header; empty: none
  size_t maxBytes = 0;      // body size cap; 0: none
  long connectTimeoutSeconds = 15;
  long totalTimeoutSeconds = 0;  // 0: no limit (large installers); stalls are caught below
  long stallSeconds = 30;        // fail when slower than 1 KiB/s for this long
  long maxRedirects = 5;
  const Cancellation* cancel = nullptr;  // when raised, the transfer stops at once with an error
};

// The body of a 200 answer; any other status, transport failure or oversize body is an error.
Expected<std::vector<uint8_t>> httpsGet(const std::string& url, const FetchOptions& options);

// Streams the body into a new file (mode 0600) in `dir`, named after the URL's last path
// segment so its extension is kept. Returns the file's path; nothing is left behind on failure.
Expected<std::string> downloadToFile(const std::string& url, const std::string& dir,
                                     const FetchOptions& options);

// The file name downloadToFile uses: the last path segment, reduced to safe characters.
std::string downloadFileName(const std::string& url);

}  // namespace ferrodoc::update
