/*
 * Builds the process plugin with restart and exit commands. Each depends on an optional Services
 * hook and answers null on success.
 */
#include "plugins/process.h"

#include <climits>

namespace ferrodoc {

Plugin makeProcessPlugin(const Services& services) {
  // restart ignores its payload. When relaunch fails, this process keeps running and the page
  // receives the error text.
  auto restart = [&services](const InvokeMessage&) -> Expected<nlohmann::json> {
    if (!services.relaunch) return Error{"restarting is not available"};
    auto done = services.relaunch();
    if (!done) return Error{done.error()};
    return nlohmann::json(nullptr);
  };
  auto exit = [&services](const InvokeMessage& message) -> Expected<nlohmann::json> {
    const auto* code = args::find(message.payload, "code");
    if (!code || !code->is_number_integer())
      return args::invalid(message, "code must be an integer");
    // Unsigned first: a large unsigned value must not wrap into range.
    const bool inRange = code->is_number_unsigned()
                             ? code->get<unsigned long long>() <= INT_MAX
                             : code->get<long long>() >= INT_MIN && code->get<long long>() <= INT_MAX;
    // The value is read as signed only when the range test passed. For example, 3000000000 arrives
    // as unsigned and exceeds INT_MAX, so it is refused; -1 passes and becomes exit code -1.
    const long long value = inRange ? code->get<long long>() : 0;
    if (!inRange) return args::invalid(message, "code is out of range");
    if (!services.exitProcess) return Error{"exiting is not available"};
    // The narrowing cast keeps the value, because it was checked to lie within int.
    services.exitProcess(static_cast<int>(value));
    return nlohmann::json(nullptr);
  };
  return Plugin{"process", {{"restart", restart}, {"exit", exit}}};
}

}  // namespace ferrodoc
