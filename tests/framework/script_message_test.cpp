/*
 * Checks that read_script_message splits a page's text into a token, a percent-encoded command and
 * JSON arguments. It also checks that the token decides whether the call is tied to the committed
 * page.
 */
#include "framework/script_message.h"

#include <gtest/gtest.h>

namespace orvanel::framework {
namespace {

constexpr const char* kIndex = "app://localhost/index.html";

TEST(ScriptMessage, ReadsTheCallOrTheErrorItIsAnsweredWith) {
  // The token source always returns "tok". begin_load followed by commit makes kIndex the current
  // document, which a call with the matching token reports.
  PageState state([] { return std::string("tok"); });
  state.begin_load();
  state.commit(kIndex);
  struct Case {
    const char* name;
    std::string text;
    const char* error;              // the start of the error text; null for a call
    const char* command = nullptr;  // decoded
    const char* body = nullptr;     // the arguments as JSON text
    bool from_page = false;         // carries the current document's token
  };
  // Each text is a token line, a command line, then the argument JSON. A missing token line or
  // non-JSON arguments give an error instead of a call.
  const Case cases[] = {
      {"no arguments", "tok\nget_desktop_arch\n{}", nullptr, "get_desktop_arch", "{}", true},
      {"arguments", "tok\nplugin%3Afs%7Cexists\n{\"path\":\"/a\"}", nullptr, "plugin:fs|exists",
       R"({"path":"/a"})", true},
      {"spaced empty object", "tok\nget_desktop_arch\n { } ", nullptr, "get_desktop_arch", "{}",
       true},
      {"another token", "other\nget_desktop_arch\n{}", nullptr, "get_desktop_arch", "{}", false},
      {"no token line", "get_desktop_arch\n{}", "malformed bridge request"},
      {"empty", "", "malformed bridge request"},
      {"not JSON", "tok\nget_desktop_arch\n{", "invalid JSON arguments"},
      {"nothing after the command", "tok\nget_desktop_arch\n", "invalid JSON arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = read_script_message(state, "main", c.text);
    if (c.error) {
      ASSERT_FALSE(call.ok());
      EXPECT_TRUE(call.error().starts_with(c.error)) << call.error();
      continue;
    }
    ASSERT_TRUE(call.ok()) << call.error();
    EXPECT_EQ(call->command, c.command);
    // Surrounding whitespace in the arguments does not matter: " { } " compares equal to {}.
    EXPECT_EQ(std::get<Json>(call->message.body), Json::parse(c.body));
    EXPECT_TRUE(std::get<Json>(call->message.body).is_object());
    EXPECT_EQ(call->message.window_label, "main");
    // A wrong token still yields a call, but a remote one with no document and an empty URL.
    EXPECT_EQ(call->message.document, c.from_page ? state.current() : kNoDocument);
    EXPECT_EQ(call->message.origin, c.from_page ? CallOrigin::local : CallOrigin::remote);
    EXPECT_EQ(call->message.url, c.from_page ? kIndex : "");
  }
}

}  // namespace
}  // namespace orvanel::framework
