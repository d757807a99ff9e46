/*
 * Routes each message from the page to one plugin command handler. handle checks admission against
 * the capability and invoke key first; dispatch then finds the plugin by name and the command
 * within it. The constructor builds the plugins over the host's own members, so their handlers
 * share its services, writable paths, update table and install flag.
 */
#include "plugins/host.h"

#include <exception>

#include "plugins/dialog.h"
#include "plugins/fs.h"
#include "plugins/opener.h"
#include "plugins/os.h"
#include "plugins/process.h"

namespace ferrodoc {

PluginHost::PluginHost(Services services, std::string invokeKey, Capability capability)
    : services_(std::move(services)),
      invokeKey_(std::move(invokeKey)),
      capability_(std::move(capability)) {
  // The body runs after every member initializer, so each factory receives members that are
  // already built. The opener, updater and process handlers capture them by reference, so those
  // references stay valid only while this host lives.
  plugins_.push_back(makeDialogPlugin(services_, writable_));
  plugins_.push_back(makeFsPlugin(writable_, services_));
  plugins_.push_back(makeOsPlugin());
  plugins_.push_back(makeOpenerPlugin(services_));
  plugins_.push_back(makeUpdaterPlugin(services_, updates_, installing_));
  plugins_.push_back(makeProcessPlugin(services_));
}

Expected<nlohmann::json> PluginHost::handle(const CallSite& site, const InvokeMessage& message) {
  // A refused message never reaches a handler, and its refusal text becomes the error.
  const Admission admission = admit(capability_, site, message, invokeKey_);
  if (!admission.ok()) return Error{admission.refusal};
  return dispatch(message);
}

Expected<nlohmann::json> PluginHost::dispatch(const InvokeMessage& message) {
  auto name = parseCommandName(message.cmd);
  if (!name) return Error{name.error()};
  for (const Plugin& plugin : plugins_) {
    // Plugins are searched in registration order and the first with a matching name decides. A
    // command it lacks is reported as unknown without looking at later plugins.
    if (plugin.name != name->plugin) continue;
    for (const auto& [command, handler] : plugin.commands) {
      if (command != name->command) continue;
      // The page's answer is always a value or an error text, whatever a service throws.
      try {
        return handler(message);
      } catch (const std::exception& e) {
        return Error{message.cmd + " failed: " + e.what()};
      }
    }
    return Error{"unknown command " + message.cmd};
  }
  return Error{"unknown plugin " + name->plugin};
}

}  // namespace ferrodoc
