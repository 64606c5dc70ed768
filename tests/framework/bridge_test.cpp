/*
 * Tests Bridge, which routes a call by its command key to a plugin command or to the application's
 * handler after an access check, and answers every call exactly once through a resolver. When no
 * access check is set, every call is refused. The tests also cover argument reading with range
 * checks, channels and event listeners bound to the calling document, and their release along with
 * that document.
 */
#include "framework/bridge.h"

#include <gtest/gtest.h>

#include <atomic>

#include "framework/acl/command_key.h"
#include "framework/args.h"
#include "framework/bridge_script.h"
#include "framework/events.h"
#include "framework/page_sink.h"
#include "framework/resources.h"
#include "support/call_recorder.h"

namespace orvanel::framework {
namespace {

using testing::CallRecorder;

// A plugin named test with four main-thread commands. echo returns the JSON body, fail returns an
// error value, bytes returns the length of a byte payload, and throw raises.
class EchoPlugin final : public Plugin {
 public:
  EchoPlugin() : Plugin("test") {
    add_command("echo", RunsOn::main,
                [](Invoke& call) -> CommandResult { return std::get<Json>(call.message.body); });
    add_command("fail", RunsOn::main,
                [](Invoke&) -> CommandResult { return make_error("it failed"); });
    add_command("bytes", RunsOn::main, [](Invoke& call) -> CommandResult {
      return std::get<std::vector<std::uint8_t>>(call.message.body).size();
    });
    add_command("throw", RunsOn::main,
                [](Invoke&) -> CommandResult { throw std::runtime_error("boom"); });
  }
  // Only resource id 5 is reported as closed by this plugin.
  bool close_resource(std::uint32_t rid) override { return rid == 5; }
};

struct Outcome {
  bool error;
  std::string text;
};

// Grants every command to every caller, so the tests below reach the routing, with the second
// member of the decision left null.
AccessDecision allow_all(const std::string&, const InvokeMessage&) { return {true, nullptr}; }

// Sends one call as a local page of window main. The EXPECT checks that the answer came exactly
// once before dispatch returned, which the later answer-> dereference relies on.
Outcome dispatch(Bridge& bridge, std::string command, InvokeBody body = Json::object(),
                 DocumentId document = kNoDocument) {
  std::optional<InvokeResponse> answer;
  int answers = 0;
  CallRequest request{
      std::move(command),
      {"main", "main", CallOrigin::local, "app://localhost/", std::move(body), document}};
  bridge.dispatch(std::move(request), [&](InvokeResponse response) {
    ++answers;
    answer = std::move(response);
  });
  EXPECT_EQ(answers, 1);
  // The text is the JSON of the resolved value or of the error message.
  return {answer->is_error(), answer->to_json_text()};
}

TEST(Bridge, RoutesPluginAndApplicationCommandsAndAnswersEveryCall) {
  Bridge bridge(AppHandle{});
  bridge.set_access_check(allow_all);
  bridge.add_plugin(std::make_unique<EchoPlugin>());
  bridge.add_plugin(make_named_plugin("speech"));
  // Returning false declines the call, and the bridge then answers it as not found.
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
  // A missing command, a plugin registered only by name (speech) and an absent plugin all fail
  // with the same "not found" text. A thrown exception becomes an error carrying its message.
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
  bridge.set_access_check(allow_all);
  bridge.add_plugin(std::make_unique<EchoPlugin>());
  // The resources plugin is given the bridge so that close can reach the plugin that holds the id.
  bridge.add_plugin(make_resources_plugin(bridge));
  EXPECT_EQ(dispatch(bridge, "plugin:resources|close", Json{{"rid", 5}}).text, "null");
  // When no plugin claims the id, the call fails with this text instead of succeeding.
  auto unknown = dispatch(bridge, "plugin:resources|close", Json{{"rid", 6}});
  EXPECT_TRUE(unknown.error);
  EXPECT_EQ(unknown.text, R"("resource id 6 is not open")");
  // 2^32 + 5 is no way of naming resource 5.
  auto wrapped = dispatch(bridge, "plugin:resources|close", Json::parse(R"({"rid":4294967301})"));
  EXPECT_TRUE(wrapped.error);
  EXPECT_NE(wrapped.text.find("invalid args `rid`"), std::string::npos) << wrapped.text;
}

// No access check is set. Every command, including an empty one and the event plugin's listen, is
// refused with the ACL text, and the handler never runs.
TEST(Bridge, WithoutAnAccessCheckNothingIsGranted) {
  Bridge bridge(AppHandle{});
  std::atomic<int> ran = 0;
  bridge.add_plugin(std::make_unique<EchoPlugin>());
  bridge.set_command_handler([&](Invoke call) {
    ++ran;
    call.resolver.resolve(nullptr);
    return true;
  });
  for (const char* command : {"get_desktop_arch", "plugin:test|echo", "plugin:event|listen", ""}) {
    auto refused = dispatch(bridge, command);
    EXPECT_TRUE(refused.error);
    EXPECT_EQ(refused.text,
              to_json_text(Json(std::string("Command ") + command + " not allowed by ACL")));
  }
  EXPECT_EQ(ran.load(), 0);
}

TEST(CommandKey, OneGrammarForPluginAndApplicationCommands) {
  struct Case {
    std::string key;
    bool plugin;
    std::string name;
    std::string command;
  };
  // The split is at the first "|" after the case-sensitive "plugin:" prefix, so the command may
  // hold more bars and the plugin name may be empty. plugin_command_key rebuilds the exact key.
  const Case cases[] = {
      {"plugin:fs|read_file", true, "fs", "read_file"},
      {"plugin:deep-link|get_current", true, "deep-link", "get_current"},
      {"plugin:a|b|c", true, "a", "b|c"},
      {"plugin:|x", true, "", "x"},
      {"plugin:fs", false, "", ""},
      {"Plugin:fs|read_file", false, "", ""},
      {"get_desktop_arch", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto split = acl::split_plugin_command(c.key);
    ASSERT_EQ(split.has_value(), c.plugin);
    if (!split) continue;
    EXPECT_EQ(split->plugin, c.name);
    EXPECT_EQ(split->command, c.command);
    EXPECT_EQ(acl::plugin_command_key(split->plugin, split->command), c.key);
  }
  EXPECT_EQ(acl::refusal_text("sentry_status"), "Command sentry_status not allowed by ACL");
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
    // The check receives the command key and the message, here judged by its window label.
    return AccessDecision{command == "ok" && message.window_label == "main", nullptr};
  });
  EXPECT_EQ(dispatch(bridge, "ok").text, "null");
  auto refused = dispatch(bridge, "ok2");
  EXPECT_TRUE(refused.error);
  EXPECT_EQ(refused.text, R"("Command ok2 not allowed by ACL")");
  // Only the granted call reached the handler.
  EXPECT_EQ(ran.load(), 1);
}

// The first answer wins and the later reject is dropped. A resolver destroyed without answering
// still sends an error response.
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

TEST(Args, NumbersThatDoNotFitTheirTypeAreRefused) {
  CallRecorder recorder;
  // The values sit at and past each type's limits.
  auto call = recorder.call(
      "cmd", Json::parse(R"({"huge": 1e20, "minus": -1, "big": 300, "cut": 2.9, "edge": 255,
                             "bytes": [1, 99999999999999999999], "fine": [0, 255]})"));
  const std::string refused = "number out of range for its type";
  EXPECT_NE(get_arg<std::uint8_t>(call, "huge").error().find(refused), std::string::npos);
  EXPECT_NE(get_arg<std::int64_t>(call, "huge").error().find(refused), std::string::npos);
  EXPECT_NE(get_arg<std::uint32_t>(call, "minus").error().find(refused), std::string::npos);
  EXPECT_NE(get_arg<std::uint8_t>(call, "big").error().find(refused), std::string::npos);
  EXPECT_NE(get_arg<std::vector<std::uint8_t>>(call, "bytes").error().find(refused),
            std::string::npos);
  // A fraction that fits is truncated toward zero, so 2.9 reads as 2. A value outside the target
  // type is refused, 1e20 even for int64, while double takes it as is.
  EXPECT_EQ(*get_arg<std::uint8_t>(call, "cut"), 2);
  EXPECT_EQ(*get_arg<std::uint8_t>(call, "edge"), 255);
  EXPECT_EQ(*get_arg<std::int32_t>(call, "minus"), -1);
  EXPECT_EQ(*get_arg<std::vector<std::uint8_t>>(call, "fine"), (std::vector<std::uint8_t>{0, 255}));
  EXPECT_EQ(*get_arg<double>(call, "huge"), 1e20);
}

TEST(Args, ErrorTextsOfTheBridge) {
  CallRecorder recorder;
  // A missing key, a type mismatch and a bytes payload each give "invalid args `key` for command
  // `name`: " followed by the reason.
  auto call = recorder.call("read_kindle_clippings_file", Json{{"path", 5}, {"rate", nullptr}});
  EXPECT_EQ(get_arg<std::string>(call, "missing").error(),
            "invalid args `missing` for command `read_kindle_clippings_file`: command "
            "read_kindle_clippings_file missing required key missing");
  EXPECT_EQ(get_arg<std::string>(call, "path").error(),
            "invalid args `path` for command `read_kindle_clippings_file`: type must be string, "
            "but is number");
  // For optional arguments, null and an absent key both read as empty, and a present number is
  // converted.
  EXPECT_FALSE(get_arg<std::optional<double>>(call, "rate")->has_value());
  EXPECT_FALSE(get_arg<std::optional<double>>(call, "absent")->has_value());
  EXPECT_EQ(*get_arg<std::optional<double>>(call, "path").value(), 5.0);

  auto flags = recorder.call("tts_speak", Json{{"rate", true}, {"count", "3"}});
  EXPECT_EQ(get_arg<double>(flags, "rate").error(),
            "invalid args `rate` for command `tts_speak`: type must be number, but is boolean");
  EXPECT_EQ(get_arg<int>(flags, "count").error(),
            "invalid args `count` for command `tts_speak`: type must be number, but is string");

  // A bytes payload has no keys, so every keyed argument fails with this reason.
  auto bytes = recorder.call("tts_speak", std::vector<std::uint8_t>{1});
  EXPECT_EQ(get_arg<std::string>(bytes, "text").error(),
            "invalid args `text` for command `tts_speak`: command tts_speak expected a value for "
            "key text but the IPC call used a bytes payload");
}

TEST(Args, ChannelReferenceBecomesAChannelToTheSink) {
  std::vector<std::pair<std::uint32_t, std::string>> sent;
  // The sink receives the channel id and the JSON text of each send.
  auto sink = std::make_shared<const ChannelSink>(
      [&](std::uint32_t id, std::string text) { sent.emplace_back(id, std::move(text)); });
  CallRecorder recorder;
  // "__CHANNEL__:" followed by a number names a channel, and a non-numeric id is refused. Channels
  // built here send through the sink passed in the AppHandle.
  auto call =
      recorder.call("download_apk", Json{{"onEvent", "__CHANNEL__:42"}, {"bad", "__CHANNEL__:x"}},
                    AppHandle{nullptr, nullptr, sink});
  auto channel = get_arg<Channel>(call, "onEvent");
  ASSERT_TRUE(channel);
  channel->send(Json{{"event", "started"}});
  EXPECT_EQ(sent,
            (std::vector<std::pair<std::uint32_t, std::string>>{{42, R"({"event":"started"})"}}));
  EXPECT_FALSE(get_arg<Channel>(call, "bad"));
}

struct Delivered {
  DocumentId document;
  std::uint32_t callback;
  std::string text;
  bool operator==(const Delivered&) const = default;
};

// Emits go only to the listeners of that name, under each listener's callback id. After unlisten,
// the second emit sends nothing.
TEST(Events, ListenersOfANameReceiveEmitsInOrder) {
  std::vector<Delivered> sent;
  PageCallbackSink page;
  page.attach([&](DocumentId document, std::uint32_t id, std::string text) {
    sent.push_back({document, id, std::move(text)});
  });
  auto hub = std::make_shared<EventHub>(page.sink());
  auto first = hub->listen("deep-link://new-url", 7);
  hub->listen("other", 8);
  hub->emit("deep-link://new-url", Json::array({"orvanel://a"}));
  hub->unlisten("deep-link://new-url", first);
  hub->emit("deep-link://new-url", Json::array());
  ASSERT_EQ(sent.size(), 1u);
  // The payload is wrapped with the event name and the id returned by listen, here 1. The document
  // is kNoDocument because the hub was built on the page's shared sink.
  EXPECT_EQ(sent[0],
            (Delivered{kNoDocument, 7,
                       R"({"event":"deep-link://new-url","id":1,"payload":["orvanel://a"]})"}));
}

// The bridge as the window assembles it: the event commands, resources, and
// channels bound to the calling document.
struct DocumentFixture {
  // The bridge is built from page.sink(), which works because page is declared before bridge.
  // Document sinks come from page.sink_for, so deliveries carry the calling document.
  DocumentFixture() : bridge(AppHandle{nullptr, nullptr, page.sink()}) {
    page.attach([this](DocumentId document, std::uint32_t id, std::string text) {
      sent.push_back({document, id, std::move(text)});
    });
    bridge.set_access_check(allow_all);
    bridge.set_document_sinks([this](DocumentId document) { return page.sink_for(document); });
    bridge.add_plugin(make_event_plugin(hub));
    // stream sends once on its channel and answers with the document that the channel is bound to.
    bridge.set_command_handler([](Invoke call) {
      if (call.command != "stream") return false;
      auto channel = get_arg<Channel>(call, "onEvent");
      if (!channel) return false;
      channel->send(Json("hello"));
      call.resolver.resolve(channel->document());
      return true;
    });
  }

  // Registers handler for the deep-link event from the given document and returns the listener id
  // answered by the bridge.
  std::uint32_t listen(DocumentId document, std::uint32_t handler) {
    auto reply = dispatch(bridge, "plugin:event|listen",
                          Json{{"event", "deep-link://new-url"}, {"handler", handler}}, document);
    EXPECT_FALSE(reply.error) << reply.text;
    // The reply text is the JSON number of the id, so stoul reads it directly.
    return static_cast<std::uint32_t>(std::stoul(reply.text));
  }

  PageCallbackSink page;
  std::vector<Delivered> sent;
  std::shared_ptr<EventHub> hub = std::make_shared<EventHub>(page.sink());
  Bridge bridge;
};

TEST(Documents, ChannelsAndListenersBelongToTheDocumentThatMadeThem) {
  DocumentFixture f;
  // Callback ids restart in every document: both documents use callback 1.
  EXPECT_EQ(dispatch(f.bridge, "stream", Json{{"onEvent", "__CHANNEL__:1"}}, 11).text, "11");
  EXPECT_EQ(dispatch(f.bridge, "stream", Json{{"onEvent", "__CHANNEL__:1"}}, 12).text, "12");
  f.listen(11, 2);
  f.listen(12, 2);
  f.hub->emit("deep-link://new-url", Json::array({"orvanel://x"}));
  // Two channel sends come first, then one emit that reaches both listeners.
  ASSERT_EQ(f.sent.size(), 4u);
  EXPECT_EQ(f.sent[0], (Delivered{11, 1, R"("hello")"}));
  EXPECT_EQ(f.sent[1], (Delivered{12, 1, R"("hello")"}));
  EXPECT_EQ(f.sent[2].document, 11u);
  EXPECT_EQ(f.sent[3].document, 12u);

  // Document 11 goes: its listener goes with it, 12's stays, and one
  // hand-over reaches exactly one listener.
  f.sent.clear();
  f.bridge.release_document(11);
  // Releasing kNoDocument must leave document 12's listener untouched.
  f.bridge.release_document(kNoDocument);
  f.hub->emit("deep-link://new-url", Json::array({"orvanel://y"}));
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(f.sent[0].document, 12u);
  EXPECT_EQ(f.sent[0].callback, 2u);
}

TEST(Documents, ACallerWithoutADocumentGetsTheSharedSink) {
  DocumentFixture f;
  // Without a document, the channel reports document 0 and its sends arrive as kNoDocument.
  EXPECT_EQ(dispatch(f.bridge, "stream", Json{{"onEvent", "__CHANNEL__:3"}}).text, "0");
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(f.sent[0], (Delivered{kNoDocument, 3, R"("hello")"}));
}

TEST(Args, IdArgumentsAreWholeNumbersInRange) {
  struct Case {
    const char* json;
    std::optional<std::uint32_t> id;
  };
  // Only an integral JSON number from 0 to 2^32 - 1 is accepted. A fraction (even 2.0), a
  // negative, an exponent form, a string, a bool, an array and an object all fail with one text.
  const Case cases[] = {
      {"0", 0u},
      {"7", 7u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"4294967297", std::nullopt},  // 2^32 + 1 is not 1
      {"-1", std::nullopt},          // not 4294967295
      {"2.5", std::nullopt},         // not 2
      {"1e20", std::nullopt},
      {"2.0", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"-9223372036854775808", std::nullopt},
      {"\"5\"", std::nullopt},
      {"true", std::nullopt},
      {"[1]", std::nullopt},
      {"{}", std::nullopt},
  };
  CallRecorder recorder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto call = recorder.call("plugin:resources|close", Json{{"rid", Json::parse(c.json)}});
    // The required and optional readers must agree on every value and on the error text.
    auto id = get_id_arg(call, "rid");
    auto optional_id = get_optional_id_arg(call, "rid");
    ASSERT_EQ(id.ok(), c.id.has_value());
    ASSERT_EQ(optional_id.ok(), c.id.has_value());
    if (c.id) {
      EXPECT_EQ(*id, *c.id);
      EXPECT_EQ(**optional_id, *c.id);
    } else {
      const std::string text =
          "invalid args `rid` for command `plugin:resources|close`: expected a whole number from 0 "
          "to "
          "4294967295";
      EXPECT_EQ(id.error(), text);
      EXPECT_EQ(optional_id.error(), text);
    }
  }
  // The optional reader treats null as absent, but the required reader reports null as not a whole
  // number rather than as missing.
  auto absent = recorder.call("plugin:log|log", Json{{"line", nullptr}});
  EXPECT_FALSE(get_optional_id_arg(absent, "line")->has_value());
  EXPECT_FALSE(get_optional_id_arg(absent, "other")->has_value());
  EXPECT_EQ(get_id_arg(absent, "line").error(),
            "invalid args `line` for command `plugin:log|log`: expected a whole number from 0 to "
            "4294967295");
  EXPECT_EQ(get_id_arg(absent, "other").error(),
            "invalid args `other` for command `plugin:log|log`: command plugin:log|log missing "
            "required key other");
}

TEST(Events, ListenAndUnlistenRefuseIdsOutOfRange) {
  DocumentFixture f;
  // Each bad value is refused for both handler and eventId, and the error names the argument.
  for (const char* bad : {"4294967297", "-1", "2.5", "1e20"}) {
    SCOPED_TRACE(bad);
    auto listen = dispatch(f.bridge, "plugin:event|listen",
                           Json{{"event", "e"}, {"handler", Json::parse(bad)}}, 11);
    EXPECT_TRUE(listen.error);
    EXPECT_NE(listen.text.find("invalid args `handler`"), std::string::npos) << listen.text;
    auto unlisten = dispatch(f.bridge, "plugin:event|unlisten",
                             Json{{"event", "e"}, {"eventId", Json::parse(bad)}}, 11);
    EXPECT_TRUE(unlisten.error);
    EXPECT_NE(unlisten.text.find("invalid args `eventId`"), std::string::npos) << unlisten.text;
  }
  // Listener 1 is not removed by asking for 2^32 + 1.
  auto id = f.listen(11, 4);
  // The id plus 2^32 is refused, not wrapped, so the listener stays and the emit still reaches it
  // once.
  dispatch(f.bridge, "plugin:event|unlisten",
           Json{{"event", "deep-link://new-url"}, {"eventId", std::uint64_t{id} + (1ull << 32)}},
           11);
  f.hub->emit("deep-link://new-url", Json::array());
  EXPECT_EQ(f.sent.size(), 1u);
}

}  // namespace
}  // namespace orvanel::framework
