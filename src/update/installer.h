#pragma once
// Starting a verified installer, detached, in its passive form.
#include <functional>
#include <string>
#include <vector>

#include "util/expected.h"

namespace ferrodoc::update {

struct Launched {
  int pid = -1;
};

// Called with the absolute path of a verified installer; returns once the process has started.
using InstallerLauncher = std::function<Expected<Launched>(const std::string& path)>;

// The argument list for an installer: a ".deb" goes to the system's package installer through
// pkexec (apt-get, answering yes); anything else runs itself with "--passive".
std::vector<std::string> installerCommand(const std::string& path);

// Spawns installerCommand(path) in its own session (so it outlives us) with stdin from
// /dev/null, after marking a non-.deb installer executable (0700). No shell is involved.
Expected<Launched> launchInstaller(const std::string& path);

}  // namespace ferrodoc::update
