#include "bridge/navigation.h"

#include <array>

#include "assets/serve.h"
#include "bridge/scopes.h"

namespace ferrodoc {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The own page: the origin itself or anything below it ("ferrodoc://app@x" or
// "ferrodoc://app.x" is another place).
bool isOwnPage(std::string_view url) {
  if (!url.starts_with(kOrigin)) return false;
  const std::string_view rest = url.substr(kOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// Object URLs the page made itself: "blob:" + its origin + "/" + id.
bool isOwnBlob(std::string_view url) {
  constexpr std::string_view kBlob = "blob:";
  return url.starts_with(kBlob) && url.substr(kBlob.size()).starts_with(kOrigin) &&
         url.substr(kBlob.size() + kOrigin.size()).starts_with("/");
}

// Schemes that are the web view's own business or would reach local files and code: never
// handed to a desktop handler.
constexpr std::array<std::string_view, 11> kNeverHandedOn = {
    "http", "https", "ws", "wss", "file", "about", "data", "blob", "javascript", "filesystem",
    kScheme};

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

NavigationRoute routeNavigation(std::string_view url, bool newWindow) {
  if (isOwnPage(url) || isOwnBlob(url))
    return newWindow ? NavigationRoute::Ignore : NavigationRoute::Load;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return NavigationRoute::Ignore;
  if (openerAllows(url)) return NavigationRoute::OpenInBrowser;
  const std::string scheme = schemeOf(url);
  if (scheme.empty()) return NavigationRoute::Ignore;
  for (std::string_view never : kNeverHandedOn)
    if (scheme == never) return NavigationRoute::Ignore;
  return NavigationRoute::AskSystem;
}

bool showsInWindow(std::string_view url) { return isOwnPage(url); }

}  // namespace ferrodoc
