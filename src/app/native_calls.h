#pragma once
// The page's native calls: admission, the plugins, the threads they run on, and how the calls in
// flight end when the application closes. Nothing here touches GTK: NativeSide hands in the
// system's services.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/cancellation.h"
#include "app/worker_pool.h"
#include "bridge/capability.h"
#include "platform/platform.h"
#include "plugins/host.h"
#include "plugins/services.h"

namespace ferrodoc {

// Reads a whole request body through `read` (bytes into the buffer given, at most `max`; 0 at
// the end; an error text on failure), in steps small enough that closing stops it soon. More
// than `maxBytes`, or a `declared` length (-1: none) over it, is refused before it is all read.
using ReadSome = std::function<Expected<size_t>(uint8_t* into, size_t max)>;
Expected<std::vector<uint8_t>> readBoundedBody(const ReadSome& read, int64_t declared,
                                               size_t maxBytes, const Cancellation& cancel);

class NativeCalls {
 public:
  // Calls wait on people and networks (dialogs, downloads), so each may hold a thread for long;
  // up to this many run at once, the rest wait their turn.
  static constexpr unsigned kMaxThreads = 32;

  // `services.closing`, when set, is the flag shutdown() raises; else one is made.
  NativeCalls(Services services, std::string invokeKey, unsigned maxThreads = kMaxThreads);
  // Reached only once shutdown() has returned true (or was never needed).
  ~NativeCalls();
  NativeCalls(const NativeCalls&) = delete;
  NativeCalls& operator=(const NativeCalls&) = delete;

  // A call from the page: decoded, admitted and run on a call thread. A call whose bytes come
  // as a request body (`message.body`) is decoded and admitted from its header alone on the
  // calling thread, so a refused call never has its body read; an admitted one has it read on a
  // call thread, and a body larger than any file write can need is refused.
  void onMessage(platform::IncomingMessage message, platform::ReplyFn reply);

  // Raises the closing flag (calls in flight stop at their next step, unfinished files are
  // removed, no installer starts), drops calls not yet started and waits up to `grace` for the
  // rest. True when every call thread has ended; false when one is still stuck in the system,
  // in which case nothing it may reach can be destroyed and the process must end as it is.
  bool shutdown(std::chrono::milliseconds grace);

  const Cancellation& closing() const { return *closing_; }
  PluginHost& host() { return host_; }

 private:
  void onBodyCall(platform::IncomingMessage header, platform::ReplyFn reply);
  static Services withClosing(Services services, std::shared_ptr<Cancellation>& closing);

  std::shared_ptr<Cancellation> closing_;
  std::string invokeKey_;
  Capability capability_;
  PluginHost host_;
  WorkerPool pool_;  // last: its threads end before anything they use
};

}  // namespace ferrodoc
