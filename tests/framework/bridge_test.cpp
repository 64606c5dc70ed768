#include "framework/bridge.h"

#include <gtest/gtest.h>

#include <atomic>

#include "framework/args.h"
#include "framework/bridge_script.h"
#include "framework/events.h"
#include "framework/page_sink.h"
#include "framework/resources.h"
#include "support/call_recorder.h"

namespace orvanel::framework {
namespace {

using testing::CallRecorder;

class EchoPlugin final : public Plugin {
 public:
  const std::string& name() const override { return m_name; }
  bool handle(const std::string& command, Invoke& call) override {
    if (command == "echo") {
      call.resolver.resolve(std::get<Json>(call.message.body));
      return true;
    }
    if (command == "fail") {
      call.resolver.reject("it failed");
      return true;
    }
    if (command == "bytes") {
      auto& bytes = std::get<std::vector<std::uint8_t>>(call.message.body);
      call.resolver.resolve(Json(bytes.size()));
      return true;
    }
    if (command == "throw") throw std::runtime_error("boom");
    return false;
  }
  bool close_resource(std::uint32_t rid) override { return rid == 5; }

 private:
  std::string m_name = "test";
};

struct Outcome {
  bool error;
  std::string text;
};

Outcome dispatch(Bridge& bridge, std::string command, InvokeBody body = Json::object()) {
  std::optional<InvokeResponse> answer;
  int answers = 0;
  CallRequest request{std::move(command), {"main", "main", CallOrigin::local, "app://localhost/", std::move(body)}};
  bridge.dispatch(std::move(request), [&](InvokeResponse response) {
    ++answers;
    answer = std::move(response);
  });
  EXPECT_EQ(answers, 1);
  return {answer->is_error(), answer->to_json_text()};
}

TEST(Bridge, RoutesPluginAndApplicationCommandsAndAnswersEveryCall) {
  Bridge bridge(AppHandle{});
  bridge.add_plugin(std::make_unique<EchoPlugin>());
  bridge.add_plugin(make_named_plugin("speech"));
  bridge.set_command_handler([](Invoke call) {
    if (call.command != "app_cmd") return false;
    call.resolver.resolve("app");
    return true;
  });

  struct Case {
    std::string command;
    InvokeBody body;
    bool error;
    std::string text;
  };
  const Case cases[] = {
      {"plugin:test|echo", Json{{"a", 1}}, false, R"({"a":1})"},
      {"plugin:test|fail", Json::object(), true, R"("it failed")"},
      {"plugin:test|bytes", std::vector<std::uint8_t>{1, 2, 3}, false, "3"},
      {"plugin:test|throw", Json::object(), true, R"("boom")"},
      {"plugin:test|nothing", Json::object(), true, R"("Command plugin:test|nothing not found")"},
      {"plugin:speech|start", Json::object(), true, R"("Command plugin:speech|start not found")"},
      {"plugin:absent|x", Json::object(), true, R"("Command plugin:absent|x not found")"},
      {"app_cmd", Json::object(), false, R"("app")"},
      {"other", Json::object(), true, R"("Command other not found")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto outcome = dispatch(bridge, c.command, c.body);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.text, c.text);
  }
}

TEST(Bridge, ResourcesCloseReachesThePluginThatOwnsTheId) {
  Bridge bridge(AppHandle{});
  bridge.add_plugin(std::make_unique<EchoPlugin>());
  bridge.add_plugin(make_resources_plugin(bridge));
  EXPECT_EQ(dispatch(bridge, "plugin:resources|close", Json{{"rid", 5}}).text, "null");
  auto unknown = dispatch(bridge, "plugin:resources|close", Json{{"rid", 6}});
  EXPECT_TRUE(unknown.error);
  EXPECT_EQ(unknown.text, R"("resource id 6 is not open")");
}

TEST(Bridge, RefusedCallRunsNothing) {
  Bridge bridge(AppHandle{});
  std::atomic<int> ran = 0;
  bridge.set_command_handler([&](Invoke call) {
    ++ran;
    call.resolver.resolve(nullptr);
    return true;
  });
  bridge.set_access_check([](const std::string& command, const InvokeMessage& message) {
    return AccessDecision{command == "ok" && message.window_label == "main", nullptr};
  });
  EXPECT_EQ(dispatch(bridge, "ok").text, "null");
  auto refused = dispatch(bridge, "ok2");
  EXPECT_TRUE(refused.error);
  EXPECT_EQ(refused.text, R"("Command ok2 not allowed by ACL")");
  EXPECT_EQ(ran.load(), 1);
}

TEST(Resolver, AnswersOnceAndReportsACallDroppedUnanswered) {
  CallRecorder recorder;
  {
    auto resolver = recorder.resolver();
    resolver.resolve(1);
    resolver.reject("late");
  }
  { auto dropped = recorder.resolver(); }
  auto responses = recorder.responses();
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0].json_text, "1");
  EXPECT_TRUE(responses[1].is_error());
}

TEST(Args, ErrorTextsOfTheBridge) {
  CallRecorder recorder;
  auto call = recorder.call("read_kindle_clippings_file", Json{{"path", 5}, {"rate", nullptr}});
  EXPECT_EQ(get_arg<std::string>(call, "missing").error(),
            "invalid args `missing` for command `read_kindle_clippings_file`: command "
            "read_kindle_clippings_file missing required key missing");
  EXPECT_EQ(get_arg<std::string>(call, "path").error(),
            "invalid args `path` for command `read_kindle_clippings_file`: type must be string, "
            "but is number");
  EXPECT_FALSE(get_arg<std::optional<double>>(call, "rate")->has_value());
  EXPECT_FALSE(get_arg<std::optional<double>>(call, "absent")->has_value());
  EXPECT_EQ(*get_arg<std::optional<double>>(call, "path").value(), 5.0);

  auto flags = recorder.call("tts_speak", Json{{"rate", true}, {"count", "3"}});
  EXPECT_EQ(get_arg<double>(flags, "rate").error(),
            "invalid args `rate` for command `tts_speak`: type must be number, but is boolean");
  EXPECT_EQ(get_arg<int>(flags, "count").error(),
            "invalid args `count` for command `tts_speak`: type must be number, but is string");

  auto bytes = recorder.call("tts_speak", std::vector<std::uint8_t>{1});
  EXPECT_EQ(get_arg<std::string>(bytes, "text").error(),
            "invalid args `text` for command `tts_speak`: command tts_speak expected a value for "
            "key text but the IPC call used a bytes payload");
}

TEST(Args, ChannelReferenceBecomesAChannelToTheSink) {
  std::vector<std::pair<std::uint32_t, std::string>> sent;
  auto sink = std::make_shared<const ChannelSink>(
      [&](std::uint32_t id, std::string text) { sent.emplace_back(id, std::move(text)); });
  CallRecorder recorder;
  auto call = recorder.call("download_apk", Json{{"onEvent", "__CHANNEL__:42"}, {"bad", "__CHANNEL__:x"}},
                            AppHandle{nullptr, nullptr, sink});
  auto channel = get_arg<Channel>(call, "onEvent");
  ASSERT_TRUE(channel);
  channel->send(Json{{"event", "started"}});
  EXPECT_EQ(sent, (std::vector<std::pair<std::uint32_t, std::string>>{{42, R"({"event":"started"})"}}));
  EXPECT_FALSE(get_arg<Channel>(call, "bad"));
}

TEST(IpcUrl, ParsesCommandTokenAndPayloadKind) {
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
  const Case cases[] = {
      {"app://localhost/index.html", true, CallOrigin::local, "app://localhost/index.html"},
      {"app://localhost/", true, CallOrigin::local, "app://localhost/"},
      {"app://localhost/index.html", false, CallOrigin::remote, ""},
      {"app://localhost.evil.test/", true, CallOrigin::remote, "app://localhost.evil.test/"},
      {"app://localhostx/", true, CallOrigin::remote, "app://localhostx/"},
      {"http://127.0.0.1:8000/remote.html", true, CallOrigin::remote, "http://127.0.0.1:8000/remote.html"},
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

TEST(Events, ListenersOfANameReceiveEmitsInOrder) {
  std::vector<std::pair<std::uint32_t, std::string>> sent;
  PageCallbackSink page;
  page.attach([&](std::uint32_t id, std::string text) { sent.emplace_back(id, std::move(text)); });
  auto hub = std::make_shared<EventHub>(page.sink());
  auto first = hub->listen("deep-link://new-url", 7);
  hub->listen("other", 8);
  hub->emit("deep-link://new-url", Json::array({"orvanel://a"}));
  hub->unlisten("deep-link://new-url", first);
  hub->emit("deep-link://new-url", Json::array());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, 7u);
  EXPECT_EQ(sent[0].second, R"({"event":"deep-link://new-url","id":1,"payload":["orvanel://a"]})");
}

}  // namespace
}  // namespace orvanel::framework
