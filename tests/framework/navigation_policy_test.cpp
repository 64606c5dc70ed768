// The window's navigation rules, decided on URL texts alone.
#include "framework/navigation_policy.h"

#include <gtest/gtest.h>

namespace orvanel::framework {
namespace {

using Verdict = NavigationVerdict;
using Cause = NavigationCause;

// kAppPage is one of the window's own pages. kRemotePage is an outside top page, used to show that
// such pages hand nothing out.
constexpr std::string_view kAppPage = "app://localhost/index.html";
constexpr std::string_view kRemotePage = "https://orvanel.example/page";

NavigationPolicy shipped_policy() {
  return make_navigation_policy("app://localhost/index.html", "http://localhost:3000/",
                                {"Orvanel"});
}

// url is the navigation target, top is the URL of the top page, and new_window marks a request for
// a new window.
struct NavigationCase {
  const char* name;
  std::string_view url;
  std::string_view top;
  Cause cause;
  bool new_window;
  Verdict verdict;
};

TEST(NavigationPolicy, TheWindowShowsOnlyItsOwnPagesAndHandsTheRestOut) {
  const NavigationPolicy policy = shipped_policy();
  // Own pages load in place. http, https, mailto and tel links open outside, and deep links go to
  // the application, but only when the top is an own page. Other schemes are refused, and so is an
  // own page sent into a new window. Hosts that merely begin with the own host, or that carry user
  // info or a port, do not match. History and embedder loads load whatever the URL.
  const NavigationCase cases[] = {
      {"own page", "app://localhost/sub/page.html", kAppPage, Cause::followed, false,
       Verdict::load},
      {"own page from a remote page", "app://localhost/", kRemotePage, Cause::followed, false,
       Verdict::load},
      {"own page, upper-case scheme", "APP://localhost/x", kAppPage, Cause::followed, false,
       Verdict::load},
      {"empty frame document", "about:blank", kAppPage, Cause::followed, false, Verdict::load},
      {"https link", "https://orvanel.example/x?y=1", kAppPage, Cause::followed, false,
       Verdict::open_outside},
      {"http link", "http://127.0.0.1:8080/", kAppPage, Cause::followed, false,
       Verdict::open_outside},
      {"mailto link", "mailto:help@orvanel.example", kAppPage, Cause::followed, false,
       Verdict::open_outside},
      {"tel link", "tel:+4930123", kAppPage, Cause::followed, false, Verdict::open_outside},
      {"target=_blank", "https://orvanel.example/", kAppPage, Cause::followed, true,
       Verdict::open_outside},
      {"deep link", "orvanel://shared/abc", kAppPage, Cause::followed, false, Verdict::deep_link},
      {"deep link, upper case", "ORVANEL://shared/abc", kAppPage, Cause::followed, true,
       Verdict::deep_link},
      {"file link", "file:///etc/passwd", kAppPage, Cause::followed, false, Verdict::refuse},
      {"ftp link", "ftp://orvanel.example/", kAppPage, Cause::followed, false, Verdict::refuse},
      {"data URL", "data:text/html,<p>x", kAppPage, Cause::followed, false, Verdict::refuse},
      {"blob URL", "blob:app://localhost/1-2", kAppPage, Cause::followed, false, Verdict::refuse},
      {"no scheme", "//orvanel.example/", kAppPage, Cause::followed, false, Verdict::refuse},
      {"bad scheme", "1http://x/", kAppPage, Cause::followed, false, Verdict::refuse},
      {"own page into a new window", "app://localhost/index.html", kAppPage, Cause::followed, true,
       Verdict::refuse},
      // Only the application's pages hand URLs out, as only they may call the opener.
      {"link of a remote page", "https://elsewhere.example/", kRemotePage, Cause::followed, false,
       Verdict::refuse},
      {"deep link of a remote page", "orvanel://x", kRemotePage, Cause::followed, false,
       Verdict::refuse},
      {"link of a blank top", "https://orvanel.example/", "about:blank", Cause::followed, false,
       Verdict::refuse},
      // Look-alike origins are outside pages.
      {"longer host", "app://localhost.evil.example/", kAppPage, Cause::followed, false,
       Verdict::refuse},
      {"user info", "app://localhost@evil.example/", kAppPage, Cause::followed, false,
       Verdict::refuse},
      {"port", "app://localhost:1/", kAppPage, Cause::followed, false, Verdict::refuse},
      {"development address, not started there", "http://localhost:3000/", kAppPage,
       Cause::followed, false, Verdict::open_outside},
      // History holds only what the window has shown; the client's own loads are its own.
      {"back to an outside page", kRemotePage, kAppPage, Cause::history, false, Verdict::load},
      {"embedder load", kRemotePage, kAppPage, Cause::embedder, false, Verdict::load},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The verdict depends only on these four texts and flags, with no webview involved.
    EXPECT_EQ(decide_navigation(policy, {c.url, c.top, c.cause, c.new_window}), c.verdict);
  }
}

TEST(NavigationPolicy, TheDevelopmentAddressIsOwnOnlyWhenTheWindowStartsThere) {
  auto dev =
      make_navigation_policy("http://localhost:3000/index.html", "http://localhost:3000/", {});
  EXPECT_TRUE(is_own_page(dev, "http://localhost:3000/reader"));
  EXPECT_TRUE(is_own_page(dev, "app://localhost/index.html"));
  EXPECT_FALSE(is_own_page(dev, "http://localhost:30001/"));
  EXPECT_EQ(decide_navigation(
                dev, {"http://localhost:3000/x", "http://localhost:3000/", Cause::followed, false}),
            Verdict::load);

  auto shipped = shipped_policy();
  EXPECT_FALSE(is_own_page(shipped, "http://localhost:3000/reader"));
  EXPECT_EQ(make_navigation_policy("app://localhost/", std::nullopt, {}).own_origins,
            std::vector<std::string>{"app://localhost"});
}

TEST(NavigationPolicy, AnApplicationPageLoadsIntoAFrameOnlyBelowAnApplicationPage) {
  const NavigationPolicy policy = shipped_policy();
  // An application page may load into a frame only below an own top page. Outside pages may load
  // into frames below a remote top.
  EXPECT_TRUE(frame_may_load(policy, "app://localhost/sub/page.html", kAppPage));
  EXPECT_FALSE(frame_may_load(policy, "app://localhost/index.html", kRemotePage));
  EXPECT_FALSE(frame_may_load(policy, "app://localhost/index.html", "about:blank"));
  EXPECT_FALSE(frame_may_load(policy, "app://localhost/index.html", "app://localhost.evil/"));
  EXPECT_TRUE(frame_may_load(policy, "https://orvanel.example/embed", kRemotePage));
}

TEST(NavigationPolicy, TheStartPageIsAnApplicationPage) {
  WindowSettings settings;
  // One or two leading slashes are dropped, so each spelling gives the same URL. An empty start
  // page gives the origin's root.
  for (const char* page : {"index.html", "/index.html", "//index.html"}) {
    settings.start_page = page;
    EXPECT_EQ(start_page_url(settings), "app://localhost/index.html");
  }
  settings.start_page = "";
  EXPECT_EQ(start_page_url(settings), "app://localhost/");
}

}  // namespace
}  // namespace orvanel::framework
