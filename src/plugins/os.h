#pragma once
#include <string>
#include <string_view>

#include "plugins/plugin.h"

namespace ferrodoc {

// The facts the os start-up script publishes to the page, detected once.
struct OsFacts {
  std::string eol = "\n";
  std::string osType = "linux";
  std::string platform = "linux";
  std::string family = "unix";
  std::string version = "Unknown";  // the kernel release
  std::string arch;                 // "x86_64", "aarch64", "x86", "arm", ...
  std::string exeExtension;         // none on Linux
};

OsFacts detectOsFacts();
// The architecture name for a uname machine field ("i686" -> "x86", "armv7l" -> "arm").
std::string archFromMachine(std::string_view machine);
// { eol, os_type, platform, family, version, arch, exe_extension }
nlohmann::json osFactsJson(const OsFacts& facts);

// platform -> "linux"
Plugin makeOsPlugin();

}  // namespace ferrodoc
