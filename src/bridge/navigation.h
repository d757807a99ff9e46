#pragma once
// Where an address the web view is about to load goes. The window shows the own page's
// document and nothing else; only a user's click may hand a web or mail address to the desktop
// instead, so the page and the user's work in it stay as they were.
#include <cstdint>
#include <string>
#include <string_view>

namespace ferrodoc {

enum class NavigationRoute {
  Load,           // the own document (and its fragment changes), or an own object URL, which
                  // only ever becomes a download through the save dialog
  OpenInBrowser,  // a web address, clicked by the user: to the system browser
  AskSystem,      // a mail address, clicked by the user: to the desktop's mail handler
  Ignore,         // nothing happens
};

struct Navigation {
  std::string_view url;
  // Meant for a window of its own (target "_blank", window.open); the shell opens no second
  // window, so such an address never loads.
  bool newWindow = false;
  // Started by a user's click that has not yet handed anything on (see ClickGrant).
  bool userClick = false;
};

NavigationRoute routeNavigation(const Navigation& navigation);

// The response the main frame is about to show: true only for the own page's document.
bool showsInWindow(std::string_view url);

// The URL's scheme in lower case, without ":"; empty when it has no valid one.
std::string schemeOf(std::string_view url);

// One hand-on per user click, and only while the click is fresh: a script that navigates later,
// from a timer, or several times from one click gets nothing more to the desktop. Fresh is
// generous: a page busy with a conversion may handle the click itself a little late.
class ClickGrant {
 public:
  static constexpr int64_t kFreshMicros = 3'000'000;

  void clicked(int64_t nowMicros) {
    clickedAt_ = nowMicros;
    pending_ = true;
  }
  bool pending(int64_t nowMicros) const {
    return pending_ && nowMicros >= clickedAt_ && nowMicros - clickedAt_ <= kFreshMicros;
  }
  // Uses up the click; false when there was none to use.
  bool take(int64_t nowMicros) {
    const bool was = pending(nowMicros);
    pending_ = false;
    return was;
  }

 private:
  int64_t clickedAt_ = 0;
  bool pending_ = false;
};

}  // namespace ferrodoc
