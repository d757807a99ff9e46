#pragma once
// The update check and the verified installation, without any user interface.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "update/fetch.h"
#include "update/installer.h"
#include "update/manifest.h"

namespace ferrodoc::update {

// An installer of this product is a few MiB: this leaves it room to grow many times over.
inline constexpr size_t kDefaultMaxDownloadBytes = size_t(256) << 20;

struct UpdaterOptions {
  std::string caFile;  // empty: the system's trust store
  std::vector<std::string_view> platformKeys{std::begin(kLinuxPlatformKeys),
                                             std::end(kLinuxPlatformKeys)};
  InstallerLauncher installerLauncher = launchInstaller;
  std::string downloadParent;  // where the private download folder is made; empty: TMPDIR or /tmp
  // The largest download: a larger one stops at this many bytes, is removed and fails.
  size_t maxDownloadBytes = kDefaultMaxDownloadBytes;
  // Raised when the application closes: a check or download in flight stops, and no installer
  // starts afterwards.
  const Cancellation* cancel = nullptr;
};

class Updater {
 public:
  Updater(UpdaterConfig config, SemVer running, UpdaterOptions options = {});

  // Tries the endpoints in order; nothing when the newest release is not above the running one.
  Expected<std::optional<Release>> check() const;

  // Downloads into a fresh private folder, verifies the signature against the configured key and
  // only then starts the installer. The caller ends the application once this succeeds.
  Expected<Launched> downloadAndInstall(const Release& release) const;

 private:
  UpdaterConfig config_;
  SemVer running_;
  UpdaterOptions options_;
};

}  // namespace ferrodoc::update
