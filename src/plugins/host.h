#pragma once
// The six plugins behind the message channel, in their registration order.
#include <atomic>
#include <string>
#include <vector>

#include "bridge/capability.h"
#include "bridge/scopes.h"
#include "plugins/plugin.h"
#include "plugins/services.h"
#include "plugins/updater.h"

namespace ferrodoc {

class PluginHost {
 public:
  PluginHost(Services services, std::string invokeKey, Capability capability = grantedCapability());
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Admission, then the command. A refused call runs no plugin code. Call it off the main
  // thread: dialog|save waits there for the dialog.
  Expected<nlohmann::json> handle(const CallSite& site, const InvokeMessage& message);

  // The command alone, for a call already admitted.
  Expected<nlohmann::json> dispatch(const InvokeMessage& message);

  const std::vector<Plugin>& plugins() const { return plugins_; }
  WritablePaths& writablePaths() { return writable_; }

 private:
  Services services_;
  std::string invokeKey_;
  Capability capability_;
  WritablePaths writable_;
  UpdateTable updates_;
  std::atomic<bool> installing_{false};
  std::vector<Plugin> plugins_;
};

}  // namespace ferrodoc
