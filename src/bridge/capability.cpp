/*
 * Builds the application's one capability and decides whether one invoke message may run. admit
 * checks the key, then the denied list, then allowed entries by command name, origin context and
 * window label pattern; each function works only on its arguments.
 */
#include "bridge/capability.h"

#include <algorithm>

#include "assets/serve.h"

namespace ferrodoc {
namespace {

// Time depends on the lengths only, never on where the texts differ.
bool sameKey(std::string_view given, std::string_view expected) {
  // An empty expected key never matches, so an unset key refuses every call.
  if (expected.empty() || given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < expected.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return diff == 0;
}

bool contextMatches(CommandContext context, std::string_view origin) {
  // Local means exactly kOrigin; any other origin text counts as remote.
  const bool local = origin == kOrigin;
  return context == CommandContext::Local ? local : !local;
}

}  // namespace

// Every entry is Local and copies capability.windows, which holds "main" at this point.
Capability grantedCapability() {
  static const char* const kGranted[] = {
      "plugin:dialog|save",     "plugin:fs|write_file",      "plugin:fs|open",
      "plugin:fs|write",        "plugin:opener|open_url",    "plugin:os|platform",
      "plugin:process|restart", "plugin:updater|check",      "plugin:updater|download",
      "plugin:updater|install", "plugin:updater|download_and_install",
  };
  Capability capability;
  for (const char* name : kGranted)
    capability.allowed.push_back(
        AllowedCommand{name, CommandContext::Local, capability.windows, {}, std::nullopt});
  return capability;
}

// After a mismatch, the latest "*" absorbs one more label character and matching resumes just past
// it. E.g. "m*n" against "main": "*" absorbs "a" and "i", then "n" matches and the pattern is used
// up.
bool labelMatches(std::string_view pattern, std::string_view label) {
  // Iterative glob with single-star backtracking: linear in practice, never recursive.
  size_t p = 0, l = 0, starP = std::string_view::npos, starL = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p, ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++, starL = l;
    } else if (starP != std::string_view::npos) {
      p = starP + 1, l = ++starL;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Admission admit(const Capability& capability, const CallSite& site, const InvokeMessage& message,
                std::string_view invokeKey) {
  if (message.key.empty()) return {"invalid invoke key: none given"};
  if (!sameKey(message.key, invokeKey)) return {"invalid invoke key"};
  if (std::find(capability.denied.begin(), capability.denied.end(), message.cmd) !=
      capability.denied.end())
    return {"command " + message.cmd + " is denied"};
  for (const AllowedCommand& entry : capability.allowed) {
    // The first entry with a matching name, context and window pattern admits; otherwise the
    // refusal names the command, label and origin.
    if (entry.name != message.cmd || !contextMatches(entry.context, site.origin)) continue;
    for (const std::string& pattern : entry.windows)
      if (labelMatches(pattern, site.windowLabel)) return {};
  }
  return {"command " + message.cmd + " not allowed on window \"" + site.windowLabel +
          "\" for origin \"" + site.origin + "\""};
}

}  // namespace ferrodoc
