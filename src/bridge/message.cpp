/*
 * Checks and decodes an invoke message from the page. Size and nesting limits are checked on the
 * raw text before parsing. The JSON object may then hold only cmd, key and an optional payload,
 * with cmd of the form plugin:NAME|COMMAND. Failures come back as Error values carrying a readable
 * reason; parsing runs with exceptions off.
 */
#include "bridge/message.h"

namespace ferrodoc {
namespace {

// Uppercase, ":" and "|" are rejected, so neither name can contain the command separators.
bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool validName(std::string_view s, size_t maxLength) {
  if (s.empty() || s.size() > maxLength) return false;
  for (char c : s)
    if (!nameChar(c)) return false;
  return true;
}

Error invalid(std::string_view why) { return Error{"invalid message: " + std::string(why)}; }

// Deepest bracket nesting outside strings. The parser itself copes with any depth, but
// copying, comparing or printing a value recurses, so deep payloads are refused up front.
int nestingDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  // Brackets inside strings are ignored, escaped quotes included: the text ["]"] counts depth 1.
  // Unbalanced closers only lower the count, and such text then fails parsing.
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

}  // namespace

Expected<CommandName> parseCommandName(std::string_view cmd) {
  constexpr std::string_view prefix = "plugin:";
  if (!cmd.starts_with(prefix))
    return Error{"invalid command name: it must start with \"plugin:\""};
  const std::string_view rest = cmd.substr(prefix.size());
  // Splits at the first "|": "plugin:fs|write_file" gives "fs" and "write_file". A second "|"
  // stays in the command and fails validName.
  const size_t bar = rest.find('|');
  if (bar == std::string_view::npos)
    return Error{"invalid command name: it must have the form plugin:NAME|COMMAND"};
  const std::string_view plugin = rest.substr(0, bar), command = rest.substr(bar + 1);
  if (!validName(plugin, kMaxPluginName))
    return Error{"invalid command name: the plugin name must be 1 to " +
                 std::to_string(kMaxPluginName) + " characters of a-z, 0-9, _ and -"};
  if (!validName(command, kMaxCommandName))
    return Error{"invalid command name: the command must be 1 to " +
                 std::to_string(kMaxCommandName) + " characters of a-z, 0-9, _ and -"};
  return CommandName{std::string(plugin), std::string(command)};
}

Expected<InvokeMessage> decodeInvoke(std::string_view jsonText, std::span<const uint8_t> data) {
  // The size limit is checked first, so the depth scan never reads more than kMaxMessageText
  // bytes.
  if (jsonText.size() > kMaxMessageText)
    return invalid("larger than " + std::to_string(kMaxMessageText) + " bytes");
  if (nestingDepth(jsonText) > kMaxMessageDepth)
    return invalid("nested deeper than " + std::to_string(kMaxMessageDepth) + " levels");
  nlohmann::json root = nlohmann::json::parse(jsonText, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return invalid("not JSON");
  if (!root.is_object()) return invalid("not a JSON object");

  InvokeMessage message;
  bool haveCmd = false, haveKey = false;
  // Any member besides cmd, key and payload refuses the whole message; a missing payload is
  // allowed.
  for (auto& [name, value] : root.items()) {
    if (name == "cmd") {
      if (!value.is_string()) return invalid("cmd must be a string");
      message.cmd = value.get<std::string>();
      haveCmd = true;
    } else if (name == "key") {
      if (!value.is_string()) return invalid("key must be a string");
      message.key = value.get<std::string>();
      haveKey = true;
    } else if (name == "payload") {
      if (!value.is_object()) return invalid("payload must be an object");
      // The value is moved out of root, which is not used afterwards.
      message.payload = std::move(value);
    } else {
      return invalid("unknown member \"" + name + "\"");
    }
  }
  // Presence is checked after the loop, so an unknown or mistyped member is reported before a
  // missing one.
  if (!haveCmd) return invalid("no cmd");
  if (!haveKey) return invalid("no key");
  // The command-name error is wrapped with the "invalid message: " prefix.
  if (auto name = parseCommandName(message.cmd); !name) return invalid(name.error());
  message.data = data;
  return message;
}

}  // namespace ferrodoc
