#include "bridge/navigation.h"

#include "assets/serve.h"
#include "bridge/scopes.h"

namespace ferrodoc {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The path of an address on the own origin ("" for the bare origin), without query and
// fragment; false when the address is elsewhere ("ferrodoc://app@x" or "ferrodoc://app.x" is
// another place).
bool ownPath(std::string_view url, std::string_view& path) {
  if (!url.starts_with(kOrigin)) return false;
  std::string_view rest = url.substr(kOrigin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')
    return false;
  path = rest.substr(0, rest.find_first_of("?#"));
  return true;
}

// The page's document: what the window was opened on. Everything else on the own origin (the
// call route, assets, names the server would answer with the document anyway) is no place for
// the window to go.
bool isOwnDocument(std::string_view url) {
  std::string_view path;
  return ownPath(url, path) && (path.empty() || path == "/" || path == "/index.html");
}

// Object URLs the page made itself: "blob:" + its origin + "/" + id.
bool isOwnBlob(std::string_view url) {
  constexpr std::string_view kBlob = "blob:";
  return url.starts_with(kBlob) && url.substr(kBlob.size()).starts_with(kOrigin) &&
         url.substr(kBlob.size() + kOrigin.size()).starts_with("/");
}

bool hasControlOrSpace(std::string_view url) {
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

std::string schemeOf(std::string_view url) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  if (url.empty() || !isAlpha(url[0])) return {};
  std::string scheme;
  for (char c : url) {
    if (c == ':') return scheme;
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    scheme += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  return {};
}

NavigationRoute routeNavigation(const Navigation& n) {
  if (isOwnDocument(n.url) || isOwnBlob(n.url))
    return n.newWindow ? NavigationRoute::Ignore : NavigationRoute::Load;
  // Nothing else loads; only what the user clicked may leave for the desktop.
  if (!n.userClick || hasControlOrSpace(n.url)) return NavigationRoute::Ignore;
  if (openerAllows(n.url)) return NavigationRoute::OpenInBrowser;
  if (schemeOf(n.url) == "mailto" && n.url.size() > 7) return NavigationRoute::AskSystem;
  return NavigationRoute::Ignore;
}

bool showsInWindow(std::string_view url) { return isOwnDocument(url); }

}  // namespace ferrodoc
