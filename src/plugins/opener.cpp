/*
 * Builds the opener plugin, whose single open_url command checks its payload and the opener
 * policy, then hands the address to the system browser.
 */
#include "plugins/opener.h"

#include "bridge/scopes.h"

namespace ferrodoc {
namespace {

Expected<nlohmann::json> openUrl(const Services& services, const InvokeMessage& message) {
  const auto* url = args::find(message.payload, "url");
  if (!url || !url->is_string()) return args::invalid(message, "url must be a string");
  // A with member that is present and not null is refused even when the url itself would be
  // allowed.
  if (args::find(message.payload, "with"))
    return args::invalid(message, "opening with a chosen program is not supported");
  const std::string text = url->get<std::string>();
  // The policy is applied before the service is checked, so a refused address is reported as
  // refused even where opening is unavailable.
  if (!openerAllows(text)) return Error{openerRefusal(text)};
  if (!services.openUrl) return Error{"opening addresses is not available"};
  auto opened = services.openUrl(text);
  if (!opened) return Error{opened.error()};
  return nlohmann::json(nullptr);
}

}  // namespace

Plugin makeOpenerPlugin(const Services& services) {
  return Plugin{"opener", {{"open_url", [&services](const InvokeMessage& m) {
                              return openUrl(services, m);
                            }}}};
}

}  // namespace ferrodoc
