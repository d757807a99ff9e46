#pragma once
// Everything the page reaches through `nativeApi`, put together for one run of the application.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/cancellation.h"
#include "app/dropped_files.h"
#include "app/native_calls.h"
#include "platform/platform.h"

namespace ferrodoc {

class NativeSide {
 public:
  NativeSide(const ApplicationContext& ctx, std::string invokeKey);
  // Reached only once shutdown() has returned true.
  ~NativeSide();

  // The page API and the plugins' start-up scripts, placeholders filled, in injection order.
  const std::vector<std::string>& pageScripts() const { return scripts_; }

  // A message from the page: admitted, then run on a call thread and answered from there (a
  // call with a request body has it read only once admitted).
  void onMessage(platform::IncomingMessage message, platform::ReplyFn reply);

  // Once the event loop has ended: see NativeCalls::shutdown.
  bool shutdown(std::chrono::milliseconds grace);

  DroppedFiles& drops() { return drops_; }

 private:
  std::vector<std::string> scripts_;
  DroppedFiles drops_;
  std::shared_ptr<Cancellation> closing_;
  Cancellation::Hook abandonWaits_;
  std::unique_ptr<NativeCalls> calls_;  // last: its threads end before the rest goes
};

}  // namespace ferrodoc
