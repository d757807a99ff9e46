#pragma once
// Where an address the web view is about to load goes. The window shows the own page and
// nothing else: a link or script that would take it elsewhere hands the address to the desktop
// instead (or drops it), so the page and the user's work in it stay as they were.
#include <string>
#include <string_view>

namespace ferrodoc {

enum class NavigationRoute {
  Load,           // the own page: its documents, fragment changes and download links
  OpenInBrowser,  // a web address the opener would open: to the system browser
  AskSystem,      // another scheme (mailto:, tel:, ...): to the desktop's handler, if any
  Ignore,         // nothing happens
};

// `newWindow`: the address was meant for a window of its own (target "_blank", window.open);
// the shell opens no second window, so such an address never loads.
NavigationRoute routeNavigation(std::string_view url, bool newWindow);

// The response the main frame is about to show, for an address Load admitted: false when it
// is not the own page (an own object URL, which only a download may take).
bool showsInWindow(std::string_view url);

// The URL's scheme in lower case, without ":"; empty when it has no valid one.
std::string schemeOf(std::string_view url);

}  // namespace ferrodoc
