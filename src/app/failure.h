#pragma once
// How the process ends when something fails: a report on standard error, then an exit code.
#include <source_location>
#include <string_view>

namespace ferrodoc {

inline constexpr int kFailureExitCode = 101;

// The name a thread's failure reports carry ("main" for the main thread).
void setThreadName(std::string_view name);
std::string_view threadName();

// Writes "thread 'NAME' failed at FILE:LINE:" and the message to standard error.
void reportFailure(std::string_view message,
                   std::source_location where = std::source_location::current());

// Reports and ends the process with exit code 101.
[[noreturn]] void fail(std::string_view message,
                       std::source_location where = std::source_location::current());

// A SIGSEGV/SIGBUS handler on an alternate stack of 20,480 bytes for the calling thread: a
// fault in the thread's stack guard is reported as a stack overflow and the process aborts.
void installStackOverflowHandler();
inline constexpr size_t kAltStackSize = 20480;

}  // namespace ferrodoc
