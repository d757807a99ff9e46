#pragma once
// Everything the page reaches through `nativeApi`, put together for one run of the application.
#include <memory>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/dropped_files.h"
#include "app/worker_pool.h"
#include "platform/platform.h"

namespace ferrodoc {

class PluginHost;

class NativeSide {
 public:
  NativeSide(const ApplicationContext& ctx, std::string invokeKey, WorkerPool& pool);
  ~NativeSide();

  // The page API and the plugins' start-up scripts, placeholders filled, in injection order.
  const std::vector<std::string>& pageScripts() const { return scripts_; }

  // A message from the page: decoded, admitted and run on the worker pool; answered from there.
  void onMessage(platform::IncomingMessage message, platform::ReplyFn reply);

  DroppedFiles& drops() { return drops_; }

 private:
  WorkerPool& pool_;
  std::vector<std::string> scripts_;
  std::unique_ptr<PluginHost> host_;
  DroppedFiles drops_;
};

}  // namespace ferrodoc
