#pragma once
// A plugin is a name and one handler per command; handlers validate their own payloads.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/message.h"
#include "util/expected.h"

namespace ferrodoc {

using CommandHandler = std::function<Expected<nlohmann::json>(const InvokeMessage&)>;

struct Plugin {
  std::string name;
  std::vector<std::pair<std::string, CommandHandler>> commands;
};

// Small helpers for payload checks; every failure names the command.
namespace args {

inline Error invalid(const InvokeMessage& message, std::string_view why) {
  return Error{"invalid arguments for " + message.cmd + ": " + std::string(why)};
}

// The member, or nullptr when absent or null.
inline const nlohmann::json* find(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace args
}  // namespace ferrodoc
