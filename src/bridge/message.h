#pragma once
// One call from the page, as the shell receives it, and its strict decoding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/expected.h"

namespace ferrodoc {

struct InvokeMessage {
  std::string cmd;  // "plugin:NAME|COMMAND"
  std::string key;
  nlohmann::json payload = nlohmann::json::object();
  std::span<const uint8_t> data;  // the web view's buffer: valid during dispatch only
};

struct CallSite {
  std::string windowLabel;
  std::string origin;  // scheme://host of the calling page, e.g. "ferrodoc://app"
};

struct CommandName {
  std::string plugin;
  std::string command;
};

inline constexpr size_t kMaxMessageText = size_t(1) << 20;
inline constexpr size_t kMaxPluginName = 32;
inline constexpr size_t kMaxCommandName = 64;
inline constexpr int kMaxMessageDepth = 64;

// "plugin:NAME|COMMAND", each part non-empty, [a-z0-9_-] and bounded in length.
Expected<CommandName> parseCommandName(std::string_view cmd);

// `jsonText` is the message without its `data` member; `data` is kept as a view, never copied.
// Only the members cmd, key and payload are accepted; payload defaults to {}.
Expected<InvokeMessage> decodeInvoke(std::string_view jsonText, std::span<const uint8_t> data);

}  // namespace ferrodoc
