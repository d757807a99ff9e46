#pragma once
// What the plugins need from the system. The GTK layer and the updater fill these in; tests
// use fakes. Every member may be called from a worker thread, several at once.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cancellation.h"
#include "util/expected.h"
#include "util/file_name.h"

namespace ferrodoc {

struct Done {};

struct ReleaseInfo {
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  nlohmann::json rawJson;  // the manifest as read
  std::any native;         // whatever the updater needs to install this release later
};

struct UpdaterService {
  std::string currentVersion;
  // Nothing when no newer version is offered.
  std::function<Expected<std::optional<ReleaseInfo>>()> check;
  // Downloads, verifies and starts the installer; success means the process should end.
  std::function<Expected<Done>(const ReleaseInfo&)> downloadAndInstall;
};

struct Services {
  // Blocks until the user answers; must not be called on the main thread, which shows it.
  // Nothing when the user cancels.
  std::function<Expected<std::optional<std::string>>(const std::optional<std::string>& defaultPath,
                                                     const std::vector<FileFilter>& filters)>
      saveDialog;
  // Writes bytes the page staged under `token` into the open file `fd` without a copy through
  // this process; the value is the errno of the write (0: all written). Absent where the web
  // view cannot stage bytes.
  std::function<Expected<int>(uint64_t token, int fd)> writeStaged;
  // Hands an address to the system's default browser.
  std::function<Expected<Done>(const std::string& url)> openUrl;
  // Starts a new instance of the application and ends this one.
  std::function<Expected<Done>()> relaunch;
  // Ends the process with `code`; does not return in the application.
  std::function<void(int code)> exitProcess;
  UpdaterService updater;
  // Raised when the application closes: work in flight stops at its next step. May be null.
  std::shared_ptr<const Cancellation> closing;
};

}  // namespace ferrodoc
