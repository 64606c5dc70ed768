#include "framework/bridge_script.h"

#include <gtest/gtest.h>

namespace orvanel::framework {
namespace {

TEST(BridgeMessage, SplitsTokenCommandAndArguments) {
  struct Case {
    std::string message;
    bool parsed;
    std::string token;
    std::string command;
    std::string arguments;
  };
  // A message is a token, a newline, the encoded command, a newline, then the arguments taken
  // verbatim. Fewer than two newlines means no message. Decoded bytes are kept as they are, NUL
  // included.
  const Case cases[] = {
      {"abc\nget_desktop_arch\n{}", true, "abc", "get_desktop_arch", "{}"},
      {"abc\nplugin%3Afs%7Cread_file\n{\"path\":\"a\"}", true, "abc", "plugin:fs|read_file",
       R"({"path":"a"})"},
      // Arguments are the rest, newlines included.
      {"t\nc\n{\"a\":\n1}\n", true, "t", "c", "{\"a\":\n1}\n"},
      {"t\nc\n", true, "t", "c", ""},
      {"\n\n", true, "", "", ""},
      {"t\na%00b\n{}", true, "t", std::string("a\0b", 3), "{}"},
      {"t\n%zz%\n{}", true, "t", "%zz%", "{}"},
      {"", false, "", "", ""},
      {"only-token", false, "", "", ""},
      {"t\nno-arguments-line", false, "", "", ""},
      {std::string("t\0\nc\n{}", 7), true, std::string("t\0", 2), "c", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto parsed = parse_bridge_message(c.message);
    ASSERT_EQ(parsed.has_value(), c.parsed);
    if (!parsed) continue;
    EXPECT_EQ(parsed->token, c.token);
    EXPECT_EQ(parsed->command, c.command);
    EXPECT_EQ(parsed->arguments, c.arguments);
  }
}

TEST(BridgeMessage, SurvivesEveryTruncationOfAMessage) {
  const std::string message = "0123abcd\nplugin%3Aevent%7Clisten\n{\"event\":\"x\",\"handler\":3}";
  for (std::size_t length = 0; length <= message.size(); ++length) {
    auto parsed = parse_bridge_message(std::string_view(message).substr(0, length));
    // The first newline is at index 8, so find('\n', 9) is the second one. A prefix parses exactly
    // when it includes that newline, however much of the arguments follows.
    EXPECT_EQ(parsed.has_value(), length > message.find('\n', 9)) << length;
  }
}

TEST(IpcUrl, ParsesCommandTokenAndPayloadKind) {
  // The command is the decoded path, t carries the token, and k=bytes marks a binary payload.
  auto line = parse_ipc_url("ipc://localhost/plugin%3Afs%7Cread_file?t=abc&k=bytes");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->command, "plugin:fs|read_file");
  EXPECT_EQ(line->token, "abc");
  EXPECT_TRUE(line->bytes_payload);
  EXPECT_FALSE(parse_ipc_url("app://localhost/x"));
  // An encoded NUL survives decoding so that the access check can refuse it.
  EXPECT_EQ(parse_ipc_url("ipc://localhost/a%00b?t=1")->command, std::string("a\0b", 3));
}

TEST(IpcCaller, OnlyATokenHoldingPageOfTheApplicationSchemeIsLocal) {
  struct Case {
    const char* url;
    bool token;
    CallOrigin origin;
    const char* recorded_url;
  };
  // A call is local only when it has the token and comes from the exact host localhost under app:.
  // An app page without the token is recorded with an empty URL; every other caller keeps its URL.
  const Case cases[] = {
      {"app://localhost/index.html", true, CallOrigin::local, "app://localhost/index.html"},
      {"app://localhost/", true, CallOrigin::local, "app://localhost/"},
      {"app://localhost/index.html", false, CallOrigin::remote, ""},
      {"app://localhost.evil.test/", true, CallOrigin::remote, "app://localhost.evil.test/"},
      {"app://localhostx/", true, CallOrigin::remote, "app://localhostx/"},
      {"http://127.0.0.1:8000/remote.html", true, CallOrigin::remote,
       "http://127.0.0.1:8000/remote.html"},
      {"", true, CallOrigin::remote, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto call = describe_call("get_desktop_arch", "main", c.url, c.token);
    EXPECT_EQ(call.message.origin, c.origin);
    EXPECT_EQ(call.message.url, c.recorded_url);
    EXPECT_EQ(call.message.window_label, "main");
  }
}

TEST(PageScript, CarriesItsDocumentAndDeliveriesNameTheirs) {
  // The token and document id are spliced into the script as literals, and no '@' may remain in
  // the result.
  std::string script = bridge_script("f00d", 42);
  EXPECT_NE(script.find("const token = 'f00d';"), std::string::npos);
  EXPECT_NE(script.find("const documentId = 42;"), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder left";
  // Each callback id and JSON text pair becomes one array element, with the text inserted
  // unquoted. The call is guarded against the page having no bridge object.
  EXPECT_EQ(
      delivery_script(42, {{1, R"({"a":1})"}, {7, "null"}}),
      R"(window.__nativeBridge&&window.__nativeBridge.__deliver(42,[[1,{"a":1}],[7,null]]);)");
}

}  // namespace
}  // namespace orvanel::framework
