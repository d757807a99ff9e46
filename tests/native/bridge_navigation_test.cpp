// Where the window's navigations go: the own page loads, the rest goes to the desktop or nowhere.
#include <gtest/gtest.h>

#include "bridge/navigation.h"

namespace ferrodoc {
namespace {

using R = NavigationRoute;

TEST(Navigation, TheWindowLoadsOnlyTheOwnPage) {
  struct Case {
    const char* url;
    R inWindow;   // a navigation of the window itself
    R newWindow;  // target "_blank" or window.open
  } cases[] = {
      {"ferrodoc://app/index.html", R::Load, R::Ignore},
      {"ferrodoc://app/index.html#merge-pdf", R::Load, R::Ignore},
      {"ferrodoc://app/", R::Load, R::Ignore},
      {"ferrodoc://app", R::Load, R::Ignore},
      {"blob:ferrodoc://app/5b0c6f1e-2f4d-4d43-9a0e-7d8c1c2b3a4f", R::Load, R::Ignore},
      // Look-alikes of the own page are other places.
      {"ferrodoc://app.example.org/index.html", R::Ignore, R::Ignore},
      {"ferrodoc://app@example.org/index.html", R::Ignore, R::Ignore},
      {"ferrodoc://other/index.html", R::Ignore, R::Ignore},
      {"blob:ferrodoc://app.example.org/x", R::Ignore, R::Ignore},
      {"blob:http://127.0.0.1:8080/x", R::Ignore, R::Ignore},
      // Web addresses follow the opener's rule: the system browser, never the window.
      {"http://127.0.0.1:8080/", R::OpenInBrowser, R::OpenInBrowser},
      {"https://example.org/help?a=1#b", R::OpenInBrowser, R::OpenInBrowser},
      {"HTTPS://example.org/", R::OpenInBrowser, R::OpenInBrowser},
      {"http:example.org", R::Ignore, R::Ignore},
      {"https://", R::Ignore, R::Ignore},
      {"https://example.org/a b", R::Ignore, R::Ignore},
      // Other schemes go to the desktop's handler, as a browser hands them on.
      {"mailto:help@example.org", R::AskSystem, R::AskSystem},
      {"tel:+4930123", R::AskSystem, R::AskSystem},
      {"MAILTO:help@example.org?subject=Hi%20there", R::AskSystem, R::AskSystem},
      {"x-custom+v1.2:thing", R::AskSystem, R::AskSystem},
      {"mailto:a@b.c\nBcc:x@y.z", R::Ignore, R::Ignore},
      // Local files and code, and the web view's own schemes, are never handed on.
      {"file:///etc/passwd", R::Ignore, R::Ignore},
      {"FILE:///home/ana/run.desktop", R::Ignore, R::Ignore},
      {"about:blank", R::Ignore, R::Ignore},
      {"data:text/html,<p>x</p>", R::Ignore, R::Ignore},
      {"javascript:alert(1)", R::Ignore, R::Ignore},
      {"ws://127.0.0.1/", R::Ignore, R::Ignore},
      {"filesystem:ferrodoc://app/temporary/x", R::Ignore, R::Ignore},
      // Not an address at all.
      {"", R::Ignore, R::Ignore},
      {"index.html", R::Ignore, R::Ignore},
      {"1mailto:a@b.c", R::Ignore, R::Ignore},
      {"mai lto:a@b.c", R::Ignore, R::Ignore},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routeNavigation(c.url, false), c.inWindow) << c.url;
    EXPECT_EQ(routeNavigation(c.url, true), c.newWindow) << c.url << " (new window)";
  }
}

TEST(Navigation, OnlyTheOwnPageShowsInTheWindow) {
  EXPECT_TRUE(showsInWindow("ferrodoc://app/index.html"));
  EXPECT_TRUE(showsInWindow("ferrodoc://app/assets/vendor/THIRD_PARTY_LICENSES.txt"));
  // Admitted as a download link, never shown in place of the page.
  EXPECT_FALSE(showsInWindow("blob:ferrodoc://app/5b0c6f1e"));
  EXPECT_FALSE(showsInWindow("http://127.0.0.1/"));
}

TEST(Navigation, SchemeIsReadInLowerCase) {
  EXPECT_EQ(schemeOf("MailTo:a@b.c"), "mailto");
  EXPECT_EQ(schemeOf("x-a+b.c:1"), "x-a+b.c");
  EXPECT_EQ(schemeOf("no scheme"), "");
  EXPECT_EQ(schemeOf(":x"), "");
  EXPECT_EQ(schemeOf("mailto"), "");
}

}  // namespace
}  // namespace ferrodoc
