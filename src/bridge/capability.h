#pragma once
// Which commands the page may call, from which window and which content; and the one check
// every call passes before any plugin code runs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/message.h"

namespace ferrodoc {

enum class CommandContext { Local, Remote };

struct AllowedCommand {
  std::string name;  // "plugin:NAME|COMMAND"
  CommandContext context = CommandContext::Local;
  std::vector<std::string> windows;   // label patterns
  std::vector<std::string> webviews;  // label patterns; none granted here
  std::optional<std::string> scope;   // none granted here
};

struct Capability {
  std::vector<std::string> windows{"main"};
  bool localOnly = true;
  std::vector<AllowedCommand> allowed;
  std::vector<std::string> denied;
};

// The one capability of the application: the 11 plugin commands, window "main", local only.
Capability grantedCapability();

struct Admission {
  std::string refusal;  // empty when admitted
  bool ok() const { return refusal.empty(); }
};

// "*" matches any run of characters, "?" any one; everything else matches itself.
bool labelMatches(std::string_view pattern, std::string_view label);

// Pure: checks the key (constant time), the denied list, then an allowed entry whose window
// pattern matches the label and whose context matches the origin (local: exactly kOrigin).
Admission admit(const Capability& capability, const CallSite& site, const InvokeMessage& message,
                std::string_view invokeKey);

}  // namespace ferrodoc
