// Where the window's navigations go: the own document loads, a user's click may hand a web or
// mail address to the desktop, and the rest goes nowhere.
#include <gtest/gtest.h>

#include "bridge/navigation.h"

namespace ferrodoc {
namespace {

using R = NavigationRoute;

TEST(Navigation, RoutesByAddressWindowAndClick) {
  struct Case {
    const char* url;
    R scripted;  // in the window, started by a script (no click of the user's)
    R clicked;   // in the window, a user's click
    R newWindow; // target "_blank" or window.open, a user's click
  } cases[] = {
      // The own document and its fragment changes load, whoever starts them.
      {"ferrodoc://app/index.html", R::Load, R::Load, R::Ignore},
      {"ferrodoc://app/index.html#merge-pdf", R::Load, R::Load, R::Ignore},
      {"ferrodoc://app/index.html?x=1", R::Load, R::Load, R::Ignore},
      {"ferrodoc://app/", R::Load, R::Load, R::Ignore},
      {"ferrodoc://app", R::Load, R::Load, R::Ignore},
      // An own object URL may only become a download (through the save dialog).
      {"blob:ferrodoc://app/5b0c6f1e-2f4d-4d43-9a0e-7d8c1c2b3a4f", R::Load, R::Load, R::Ignore},
      // Any other own address would replace the page: the call route, assets, fallbacks.
      {"ferrodoc://app/__invoke", R::Ignore, R::Ignore, R::Ignore},
      {"ferrodoc://app/__invoke?x#y", R::Ignore, R::Ignore, R::Ignore},
      {"ferrodoc://app/index", R::Ignore, R::Ignore, R::Ignore},
      {"ferrodoc://app/index.html/", R::Ignore, R::Ignore, R::Ignore},
      {"ferrodoc://app/assets/vendor/THIRD_PARTY_LICENSES.txt", R::Ignore, R::Ignore, R::Ignore},
      {"ferrodoc://app/%69ndex.html", R::Ignore, R::Ignore, R::Ignore},
      // Look-alikes of the own page are other places.
      {"ferrodoc://app.example.org/index.html", R::Ignore, R::Ignore, R::Ignore},
      {"ferrodoc://app@example.org/index.html", R::Ignore, R::Ignore, R::Ignore},
      {"ferrodoc://other/index.html", R::Ignore, R::Ignore, R::Ignore},
      {"blob:ferrodoc://app.example.org/x", R::Ignore, R::Ignore, R::Ignore},
      {"blob:http://127.0.0.1:8080/x", R::Ignore, R::Ignore, R::Ignore},
      // Web addresses: the system browser, for a click only.
      {"http://127.0.0.1:8080/", R::Ignore, R::OpenInBrowser, R::OpenInBrowser},
      {"https://example.org/help?a=1#b", R::Ignore, R::OpenInBrowser, R::OpenInBrowser},
      {"HTTPS://example.org/", R::Ignore, R::OpenInBrowser, R::OpenInBrowser},
      {"http:example.org", R::Ignore, R::Ignore, R::Ignore},
      {"https://", R::Ignore, R::Ignore, R::Ignore},
      {"https://example.org/a b", R::Ignore, R::Ignore, R::Ignore},
      // Mail addresses: the desktop's mail handler, for a click only.
      {"mailto:help@example.org", R::Ignore, R::AskSystem, R::AskSystem},
      {"MAILTO:help@example.org?subject=Hi%20there", R::Ignore, R::AskSystem, R::AskSystem},
      {"mailto:", R::Ignore, R::Ignore, R::Ignore},
      {"mailto:a@b.c\nBcc:x@y.z", R::Ignore, R::Ignore, R::Ignore},
      // Every other scheme stays here, clicked or not: desktop handlers of remote shells,
      // help viewers, file transfer and custom schemes are never started from the page.
      {"ssh://attacker@host/", R::Ignore, R::Ignore, R::Ignore},
      {"sftp://host/etc/passwd", R::Ignore, R::Ignore, R::Ignore},
      {"help:///etc/passwd", R::Ignore, R::Ignore, R::Ignore},
      {"tel:+4930123", R::Ignore, R::Ignore, R::Ignore},
      {"x-custom+v1.2:thing", R::Ignore, R::Ignore, R::Ignore},
      {"file:///etc/passwd", R::Ignore, R::Ignore, R::Ignore},
      {"FILE:///home/ana/run.desktop", R::Ignore, R::Ignore, R::Ignore},
      {"about:blank", R::Ignore, R::Ignore, R::Ignore},
      {"data:text/html,<p>x</p>", R::Ignore, R::Ignore, R::Ignore},
      {"javascript:alert(1)", R::Ignore, R::Ignore, R::Ignore},
      {"ws://127.0.0.1/", R::Ignore, R::Ignore, R::Ignore},
      {"filesystem:ferrodoc://app/temporary/x", R::Ignore, R::Ignore, R::Ignore},
      // Not an address at all.
      {"", R::Ignore, R::Ignore, R::Ignore},
      {"index.html", R::Ignore, R::Ignore, R::Ignore},
      {"1mailto:a@b.c", R::Ignore, R::Ignore, R::Ignore},
      {"mai lto:a@b.c", R::Ignore, R::Ignore, R::Ignore},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routeNavigation({c.url, false, false}), c.scripted) << c.url;
    EXPECT_EQ(routeNavigation({c.url, false, true}), c.clicked) << c.url << " (clicked)";
    EXPECT_EQ(routeNavigation({c.url, true, true}), c.newWindow) << c.url << " (new window)";
    // A new window no script was clicked into never reaches the desktop either.
    EXPECT_NE(routeNavigation({c.url, true, false}), R::OpenInBrowser) << c.url;
    EXPECT_NE(routeNavigation({c.url, true, false}), R::AskSystem) << c.url;
  }
}

TEST(Navigation, OnlyTheOwnDocumentShowsInTheWindow) {
  EXPECT_TRUE(showsInWindow("ferrodoc://app/index.html"));
  EXPECT_TRUE(showsInWindow("ferrodoc://app/"));
  EXPECT_FALSE(showsInWindow("ferrodoc://app/__invoke"));
  EXPECT_FALSE(showsInWindow("ferrodoc://app/assets/vendor/THIRD_PARTY_LICENSES.txt"));
  // Admitted as a download link, never shown in place of the page.
  EXPECT_FALSE(showsInWindow("blob:ferrodoc://app/5b0c6f1e"));
  EXPECT_FALSE(showsInWindow("http://127.0.0.1/"));
}

TEST(Navigation, AClickHandsOnOnceAndOnlyWhileFresh) {
  constexpr int64_t s = 1'000'000;
  constexpr int64_t none = -1;
  struct Step {
    const char* what;
    int64_t clickAt;  // none: no click before this navigation
    int64_t navigateAt;
    bool handed;
  } steps[] = {
      {"nothing clicked yet", none, 5 * s, false},
      {"a click", 10 * s, 10 * s, true},
      {"a second navigation of that click", none, 10 * s + 1000, false},
      {"a click used just inside its second", 20 * s, 20 * s + ClickGrant::kFreshMicros, true},
      {"a click gone stale (a timer much later)", 30 * s, 30 * s + ClickGrant::kFreshMicros + 1, false},
      {"a later navigation of the stale click", none, 30 * s + ClickGrant::kFreshMicros + 2, false},
      {"a navigation stamped before its click", 40 * s, 40 * s - 1, false},
  };
  ClickGrant grant;
  for (const auto& step : steps) {
    if (step.clickAt != none) grant.clicked(step.clickAt);
    EXPECT_EQ(grant.pending(step.navigateAt), step.handed) << step.what;
    EXPECT_EQ(grant.take(step.navigateAt), step.handed) << step.what;
    EXPECT_FALSE(grant.pending(step.navigateAt)) << step.what << ": used up";
  }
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
