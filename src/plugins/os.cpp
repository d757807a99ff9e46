/*
 * Detects the operating system facts given to the page and builds the os plugin. detectOsFacts
 * puts uname's kernel release and machine architecture over defaults that are otherwise fixed for
 * Linux, and osFactsJson turns them into the page's object. The plugin's platform command answers
 * a constant.
 */
#include "plugins/os.h"

#include <sys/utsname.h>

namespace ferrodoc {

std::string archFromMachine(std::string_view machine) {
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686")
    return "x86";
  if (machine == "amd64") return "x86_64";
  if (machine == "arm64") return "aarch64";
  // Any armv-prefixed name, such as armv7l or armv6l, becomes arm. Unlisted names, x86_64 and
  // aarch64 among them, pass through unchanged.
  if (machine.starts_with("armv")) return "arm";
  return std::string(machine);
}

OsFacts detectOsFacts() {
  OsFacts facts;
  struct utsname name {};
  if (::uname(&name) == 0) {
    // An empty release keeps the default Unknown.
    if (name.release[0] != '\0') facts.version = name.release;
    facts.arch = archFromMachine(name.machine);
  }
#if defined(__x86_64__)
  // When uname fails, an x86-64 build still reports its own architecture; other builds leave arch
  // empty.
  if (facts.arch.empty()) facts.arch = "x86_64";
#endif
  return facts;
}

nlohmann::json osFactsJson(const OsFacts& facts) {
  return {{"eol", facts.eol},         {"os_type", facts.osType}, {"platform", facts.platform},
          {"family", facts.family},   {"version", facts.version}, {"arch", facts.arch},
          {"exe_extension", facts.exeExtension}};
}

Plugin makeOsPlugin() {
  return Plugin{"os", {{"platform", [](const InvokeMessage&) -> Expected<nlohmann::json> {
                         return nlohmann::json("linux");
                       }}}};
}

}  // namespace ferrodoc
