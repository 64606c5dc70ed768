// The access check on small hand-made tables: denial first, contexts,
// window and webview patterns, and which scopes a passing call receives.
#include "framework/acl/access_check.h"

#include <gtest/gtest.h>

#include "framework/acl/url_scope.h"

namespace {

using orvanel::framework::CallOrigin;
using orvanel::framework::Json;
using namespace orvanel::framework::acl;

// Compiles a test pattern and takes its value, so it relies on every pattern used in these tables
// being valid.
GlobPattern glob(std::string_view text) { return GlobPattern::compile(text).value(); }

// Builds one grant: the call passes it when a window pattern matches, or, as the dialog cases
// below show, when a webview pattern matches. `scope` is the key into `command_scopes` whose lists
// a passing call receives.
CommandGrant grant(std::vector<std::string> windows,
                   std::optional<std::uint64_t> scope = std::nullopt,
                   std::vector<std::string> webviews = {}) {
  CommandGrant g;
  for (const auto& w : windows) g.windows.push_back(glob(w));
  for (const auto& w : webviews) g.webviews.push_back(glob(w));
  g.scope_id = scope;
  return g;
}

// Each URL becomes one allow entry of the form {"url": ...}; the deny list stays empty.
ScopeLists url_lists(std::vector<std::string> urls) {
  ScopeLists lists;
  for (auto& url : urls) lists.allow.push_back(Json{{"url", url}});
  return lists;
}

// Shared tables. "plugin:http|fetch" has three grants: "main" with scope 1, "other" with scope 2,
// and "main" with no scope. The unscoped grant must add nothing, so "main" ends up with the lists
// of scope 1 only.
class AccessCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tables.has_app_catalogue = true;
    m_tables.allowed_commands["plugin:http|fetch"] = {grant({"main"}, 1), grant({"other"}, 2),
                                                      grant({"main"})};
    // "main-?" admits exactly one character after the dash. The second grant names a window no
    // case uses, so it can only pass through its "viewer*" webview pattern.
    m_tables.allowed_commands["plugin:dialog|ask"] = {grant({"main-?"}),
                                                      grant({"nobody"}, std::nullopt, {"viewer*"})};
    // Allowed for every window but denied for "main". The denial test calls from "anything" and
    // still expects a refusal.
    m_tables.allowed_commands["plugin:fs|remove"] = {grant({"*"})};
    m_tables.denied_commands["plugin:fs|remove"] = {grant({"main"})};
    // A name without the "plugin:" prefix, so it is checked only while `has_app_catalogue` is set.
    m_tables.allowed_commands["get_desktop_arch"] = {grant({"main"})};
    CommandGrant remote = grant({"main"});
    // Only pages whose URL matches this pattern and whose origin is remote satisfy the grant.
    remote.context = GrantContext::remote(std::make_shared<const UrlPattern>(
        UrlPattern::compile("https://app.example.test/*").value()));
    m_tables.allowed_commands["plugin:event|emit"] = {remote};
    // The two scoped fetch grants point here. The global lists are keyed by the plugin name
    // "http", not by the full command.
    m_tables.command_scopes[1] = url_lists({"https://one.test"});
    m_tables.command_scopes[2] = url_lists({"https://two.test"});
    m_tables.global_scopes["http"] = url_lists({"https://global.test"});
  }

  // Defaults to a local call with no webview and no URL, which is the shape the window-only cases
  // need.
  orvanel::framework::Result<std::shared_ptr<const CallAccess>> call(
      std::string_view command, std::string_view window, std::string_view webview = "",
      CallOrigin origin = CallOrigin::local, std::string_view url = "") {
    return check_call(m_tables, CallSite{command, window, webview, origin, url});
  }

  PermissionTables m_tables;
};

TEST_F(AccessCheck, DenialWinsOverEveryGrant) {
  auto outcome = call("plugin:fs|remove", "anything");
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Command plugin:fs|remove not allowed by ACL");
}

// The pattern matching is case-sensitive and takes exactly one character for "?". So "main-" and
// "main-12" fail, and "Main-1" fails on case.
TEST_F(AccessCheck, WindowAndWebviewPatterns) {
  struct Case {
    const char* window;
    const char* webview;
    bool passes;
  };
  const Case cases[] = {
      {"main-1", "", true},  {"main-", "", false},    {"main-12", "", false}, {"Main-1", "", false},
      {"y", "viewer", true}, {"y", "viewer-2", true}, {"y", "Viewer", false}, {"x", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call("plugin:dialog|ask", c.window, c.webview).ok(), c.passes)
        << c.window << "/" << c.webview;
  // A seven-byte label that ends in a NUL must not be read as "main-1".
  EXPECT_FALSE(call("plugin:dialog|ask", std::string_view("main-1\0", 7)).ok());
}

// A remote call passes only if the page URL matches the grant's pattern. An unparsable URL fails.
TEST_F(AccessCheck, RemoteContextsMatchThePageUrl) {
  EXPECT_TRUE(
      call("plugin:event|emit", "main", "", CallOrigin::remote, "https://app.example.test/page")
          .ok());
  EXPECT_FALSE(
      call("plugin:event|emit", "main", "", CallOrigin::remote, "https://evil.test/page").ok());
  EXPECT_FALSE(call("plugin:event|emit", "main", "", CallOrigin::remote, "not a url").ok());
  // A local page does not satisfy a remote grant, nor a remote page a local one.
  EXPECT_FALSE(
      call("plugin:event|emit", "main", "", CallOrigin::local, "https://app.example.test/").ok());
  EXPECT_FALSE(
      call("get_desktop_arch", "main", "", CallOrigin::remote, "https://app.example.test/").ok());
}

// "get_desktop_arcg" has no entry, so it is refused while the catalogue is on. With the catalogue
// off it passes with a null access and no scopes, but plugin commands are still checked.
TEST_F(AccessCheck, ApplicationCommandsAreCheckedOnlyWithTheAppCatalogue) {
  EXPECT_FALSE(call("get_desktop_arcg", "main").ok());
  EXPECT_FALSE(call("get_desktop_arch", "other").ok());
  m_tables.has_app_catalogue = false;
  auto unchecked = call("get_desktop_arcg", "other");
  ASSERT_TRUE(unchecked.ok());
  EXPECT_EQ(*unchecked, nullptr);
  EXPECT_FALSE(call("plugin:dialog|ask", "other").ok());
}

// Runs once on raw tables and once after `prepare_for_calls`; both passes must give the same
// scopes and URL answers.
TEST_F(AccessCheck, ScopesOfTheMatchedGrantsOnly) {
  for (bool prepared : {false, true}) {
    if (prepared) prepare_for_calls(m_tables);
    auto from_main = call("plugin:http|fetch", "main");
    auto from_other = call("plugin:http|fetch", "other");
    ASSERT_TRUE(from_main.ok() && from_other.ok());
    EXPECT_EQ((*from_main)->command_scope.allow, url_lists({"https://one.test"}).allow);
    EXPECT_EQ((*from_other)->command_scope.allow, url_lists({"https://two.test"}).allow);
    EXPECT_EQ((*from_main)->global_scope->allow, url_lists({"https://global.test"}).allow);
    EXPECT_TRUE(url_allowed(**from_main, std::string_view("https://one.test/x")));
    EXPECT_TRUE(url_allowed(**from_main, std::string_view("https://global.test/")));
    EXPECT_FALSE(url_allowed(**from_main, std::string_view("https://two.test/")));
    EXPECT_TRUE(url_allowed(**from_other, std::string_view("https://two.test/")));
  }
}

// A deny entry in the global scope outranks the same URL allowed by the command scope 1.
TEST_F(AccessCheck, DenyEntryOfEitherScopeWinsOverAllow) {
  m_tables.global_scopes["http"].deny.push_back(Json{{"url", "https://one.test"}});
  prepare_for_calls(m_tables);
  auto access = call("plugin:http|fetch", "main");
  ASSERT_TRUE(access.ok());
  EXPECT_FALSE(url_allowed(**access, std::string_view("https://one.test/")));
  EXPECT_TRUE(url_allowed(**access, std::string_view("https://global.test/")));
}

// Builds the call site from the bridge message. The plugin name comes from the command. A trailing
// space in the label fails, and a remote origin fails because fetch has only local grants.
TEST_F(AccessCheck, FromTheBridgeMessage) {
  orvanel::framework::InvokeMessage message;
  message.window_label = "main";
  auto passed = check_call(m_tables, "plugin:http|fetch", message);
  ASSERT_TRUE(passed.ok());
  EXPECT_EQ((*passed)->plugin, "http");
  message.window_label = "main ";
  EXPECT_FALSE(check_call(m_tables, "plugin:http|fetch", message).ok());
  message.window_label = "main";
  message.origin = CallOrigin::remote;
  EXPECT_FALSE(check_call(m_tables, "plugin:http|fetch", message).ok());
}

TEST(GlobPattern, CompileAndMatch) {
  EXPECT_FALSE(GlobPattern::compile(std::string_view("ma\0in", 5)).ok());
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true}, {"main", "main ", false},   {"main", "MAIN", false},
      {"*", "", true},        {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false},
      {"?", "é", true},       {"??", "é", false},         {"w-*", "w-", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GlobPattern::compile(c.pattern)->matches(c.label), c.matches)
        << c.pattern << " " << c.label;
}

}  // namespace
