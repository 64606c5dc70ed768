// The dialog plugin's arguments and replies, with a stand-in backend that
// records what it was asked to show and answers as a user would.
#include "framework/plugins/dialog_plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework/async_runtime.h"
#include "framework/plugins/plugin_commands.h"
#include "plugin_harness.h"

namespace orvanel::testing {
namespace {

using framework::Json;
namespace plugins = framework::plugins;
using Paths = std::optional<std::vector<std::string>>;

// Records each request and calls back at once, on the calling thread, with the preset answer. A
// pick answer of nullopt acts as a cancelled dialog.
class FakeDialogs final : public plugins::DialogBackend {
 public:
  void pick(const plugins::PickRequest& request, PickDone done) override {
    picks.push_back(request);
    done(pick_answer);
  }
  void show_message(const plugins::MessageRequest& request, MessageDone done) override {
    messages.push_back(request);
    done(message_answer);
  }

  Paths pick_answer;
  bool message_answer = false;
  std::vector<plugins::PickRequest> picks;
  std::vector<plugins::MessageRequest> messages;
};

class DialogPluginTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(harness.setup(*plugin).ok()); }

  Answer call(const std::string& command, Json body) {
    return harness.call(*plugin, "plugin:dialog|" + command, std::move(body));
  }

  TempDir temp;
  PluginHarness harness{temp.path()};
  // The test keeps its own pointer to the backend so it can change the answers and read the
  // requests. It is declared before plugin, so it exists when make_dialog_plugin receives it.
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::unique_ptr<framework::Plugin> plugin = plugins::make_dialog_plugin(dialogs);
};

TEST_F(DialogPluginTest, OpenAnswersOnePathAListOrNull) {
  struct Case {
    Json args;
    Paths picked;
    Json reply;
  };
  // One pick replies with a plain string, "multiple" with a list even for a single path. A cancel
  // replies with null in both modes, and folder picks use the same shapes.
  const Case cases[] = {
      {Json::object(), std::vector<std::string>{"/home/u/a.txt"}, "/home/u/a.txt"},
      {{{"multiple", true}}, std::vector<std::string>{"/a", "/b c"}, Json::array({"/a", "/b c"})},
      // A list stays a list with one pick, so a page need not test the type.
      {{{"multiple", true}}, std::vector<std::string>{"/a"}, Json::array({"/a"})},
      {Json::object(), std::nullopt, nullptr},
      {{{"multiple", true}}, std::nullopt, nullptr},
      {{{"pick", "folders"}}, std::vector<std::string>{"/home/u/Books"}, "/home/u/Books"},
  };
  for (const Case& c : cases) {
    dialogs->pick_answer = c.picked;
    Answer answer = call("open", c.args);
    EXPECT_TRUE(answer.ok) << c.args << ": " << answer.value;
    EXPECT_EQ(answer.value, c.reply) << c.args;
  }
}

// Besides the plain settings, "pick":"folders" must become open_folders, and the window label
// comes from the calling window.
TEST_F(DialogPluginTest, OpenPassesItsSettingsToTheDesktop) {
  dialogs->pick_answer = std::nullopt;
  ASSERT_TRUE(call("open", {{"title", "Pick books"},
                            {"pick", "folders"},
                            {"multiple", true},
                            {"folder", "/home/u/Books"},
                            {"filters",
                             {{{"name", "E-books"}, {"extensions", {"epub", ".MOBI", "tar.gz"}}},
                              {{"name", "All files"}, {"extensions", {"*"}}}}}})
                  .ok);
  ASSERT_EQ(dialogs->picks.size(), 1u);
  const plugins::PickRequest& request = dialogs->picks[0];
  EXPECT_EQ(request.kind, plugins::PickKind::open_folders);
  EXPECT_TRUE(request.multiple);
  EXPECT_EQ(request.title, "Pick books");
  EXPECT_EQ(request.folder, "/home/u/Books");
  EXPECT_EQ(request.window_label, "main");
  ASSERT_EQ(request.filters.size(), 2u);
  EXPECT_EQ(request.filters[0].name, "E-books");
  // Each extension becomes a case-insensitive pattern: ".MOBI" loses its dot and becomes
  // "*.[mM][oO][bB][iI]", the dot inside "tar.gz" stays, and "*" passes unchanged.
  EXPECT_EQ(request.filters[0].patterns,
            (std::vector<std::string>{"*.[eE][pP][uU][bB]", "*.[mM][oO][bB][iI]",
                                      "*.[tT][aA][rR].[gG][zZ]"}));
  EXPECT_EQ(request.filters[1].patterns, std::vector<std::string>{"*"});
}

// Save passes the suggested name and folder as a save request. A cancel is a success with a null
// reply, and empty arguments are accepted.
TEST_F(DialogPluginTest, SaveAnswersThePathOrNull) {
  dialogs->pick_answer = std::vector<std::string>{"/home/u/Documents/notes.txt"};
  Answer saved =
      call("save", {{"name", "notes.txt"}, {"folder", "/home/u/Documents"}, {"title", "Export"}});
  EXPECT_EQ(saved.value, "/home/u/Documents/notes.txt");
  ASSERT_EQ(dialogs->picks.size(), 1u);
  EXPECT_EQ(dialogs->picks[0].kind, plugins::PickKind::save);
  EXPECT_EQ(dialogs->picks[0].name, "notes.txt");
  EXPECT_EQ(dialogs->picks[0].folder, "/home/u/Documents");

  dialogs->pick_answer = std::nullopt;
  Answer cancelled = call("save", Json::object());
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.value, nullptr);
}

// A file name that is not UTF-8 cannot reach the page unchanged.
TEST_F(DialogPluginTest, PathsThatAreNotUtf8AreRefusedNotMangled) {
  // One path that is not valid UTF-8 fails the whole reply, even though the other path is valid.
  // The message shows the bad byte as the replacement character U+FFFD (bytes EF BF BD).
  dialogs->pick_answer = std::vector<std::string>{"/tmp/ok", "/tmp/caf\xe9"};
  Answer answer = call("open", {{"multiple", true}});
  EXPECT_EQ(answer.error(),
            "the chosen path is not valid UTF-8 and cannot be answered: /tmp/caf\xef\xbf\xbd");
}

TEST_F(DialogPluginTest, MessageBoxesCarryKindLabelsAndAnswerTheButton) {
  struct Case {
    const char* command;
    Json args;
    bool user_pressed_ok;
    plugins::MessageButtons buttons;
    plugins::MessageKind kind;
    const char* ok_label;
    const char* cancel_label;
  };
  using enum plugins::MessageButtons;
  using enum plugins::MessageKind;
  // "message" has only an OK button with the default label "OK" and an empty cancel label. "ask"
  // defaults to "Yes"/"No" and "confirm" to "OK"/"Cancel". The kind defaults to info, and the
  // reply is the button reported by the backend.
  const Case cases[] = {
      {"message", {{"message", "Saved."}}, true, ok, info, "OK", ""},
      {"message",
       {{"message", "Disk full"}, {"kind", "error"}, {"okLabel", "Close"}},
       false,
       ok,
       error,
       "Close",
       ""},
      {"ask", {{"message", "Delete?"}, {"kind", "warning"}}, true, ok_cancel, warning, "Yes", "No"},
      {"ask", {{"message", "Delete?"}}, false, ok_cancel, info, "Yes", "No"},
      {"confirm", {{"message", "Leave?"}}, true, ok_cancel, info, "OK", "Cancel"},
      {"confirm",
       {{"message", "Leave?"}, {"okLabel", "Leave_now"}, {"cancelLabel", "Stay"}},
       false,
       ok_cancel,
       info,
       "Leave_now",
       "Stay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // Clearing the list means messages[0] is always the request of the current case.
    dialogs->messages.clear();
    dialogs->message_answer = c.user_pressed_ok;
    Answer answer = call(c.command, c.args);
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, c.user_pressed_ok);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    const plugins::MessageRequest& shown = dialogs->messages[0];
    EXPECT_EQ(shown.message, c.args["message"]);
    EXPECT_EQ(shown.buttons, c.buttons);
    EXPECT_EQ(shown.kind, c.kind);
    EXPECT_EQ(shown.ok_label, c.ok_label);
    EXPECT_EQ(shown.cancel_label, c.cancel_label);
    EXPECT_EQ(shown.window_label, "main");
  }
  dialogs->messages.clear();
  // A title is passed through to the backend unchanged.
  ASSERT_TRUE(call("ask", {{"message", "m"}, {"title", "Orvanel"}}).ok);
  EXPECT_EQ(dialogs->messages[0].title, "Orvanel");
}

TEST_F(DialogPluginTest, BadArgumentsAreNamedAndNothingIsShown) {
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  // Builds the expected error text, which names the key, the full command and the reason.
  auto args_error = [](const char* key, const char* command, const std::string& reason) {
    return std::string("invalid args `") + key + "` for command `plugin:dialog|" + command +
           "`: " + reason;
  };
  const std::string filter_shape =
      "each filter is an object { name: text, extensions: [text, ...] }";
  auto bad_extension = [&](const std::string& json) {
    return args_error(
        "filters", "open",
        "extension " + json +
            " is not a plain file extension such as \"png\" (or \"*\" for all files)");
  };
  const std::string not_text = "text must be valid UTF-8 without NUL characters";
  // Among the refusals: extensions with globs, paths, brackets, empty text or a number; text with
  // NUL or invalid UTF-8; ".." and "../notes.txt" as save names; "~/x" as a folder; an unknown
  // kind; an empty label.
  const Case cases[] = {
      {"open", {{"pick", "both"}}, args_error("pick", "open", "expected \"files\" or \"folders\"")},
      {"open",
       {{"multiple", "yes"}},
       args_error("multiple", "open", "type must be boolean, but is string")},
      {"open",
       {{"folder", "Books"}},
       args_error("folder", "open", "the starting folder must be an absolute path")},
      {"open", {{"title", std::string("a\0b", 3)}}, args_error("title", "open", not_text)},
      {"open", {{"filters", "png"}}, args_error("filters", "open", "expected a list of filters")},
      {"open", {{"filters", {"png"}}}, args_error("filters", "open", filter_shape)},
      {"open",
       {{"filters", {{{"name", "x"}, {"extensions", Json::array()}}}}},
       args_error("filters", "open", filter_shape)},
      {"open",
       {{"filters", {{{"extensions", {"png"}}}}}},
       args_error("filters", "open", filter_shape)},
      {"open",
       {{"filters", {{{"name", "x"}, {"extensions", {"*.png"}}}}}},
       bad_extension("\"*.png\"")},
      {"open",
       {{"filters", {{{"name", "x"}, {"extensions", {"../../etc/x"}}}}}},
       bad_extension("\"../../etc/x\"")},
      {"open",
       {{"filters", {{{"name", "x"}, {"extensions", {"[a-z]"}}}}}},
       bad_extension("\"[a-z]\"")},
      {"open", {{"filters", {{{"name", "x"}, {"extensions", {""}}}}}}, bad_extension("\"\"")},
      {"open", {{"filters", {{{"name", "x"}, {"extensions", {7}}}}}}, bad_extension("7")},
      {"save",
       {{"name", "../notes.txt"}},
       args_error("name", "save", "the suggested name must be a file name, not a path")},
      {"save",
       {{"name", ".."}},
       args_error("name", "save", "the suggested name must be a file name, not a path")},
      {"save",
       {{"folder", "~/x"}},
       args_error("folder", "save", "the starting folder must be an absolute path")},
      {"message", Json::object(),
       args_error("message", "message",
                  "command plugin:dialog|message missing required key message")},
      {"message",
       {{"message", 5}},
       args_error("message", "message", "type must be string, but is number")},
      {"message",
       {{"message", "x"}, {"kind", "fatal"}},
       args_error("kind", "message", "expected \"info\", \"warning\" or \"error\"")},
      {"ask",
       {{"message", "x"}, {"okLabel", ""}},
       args_error("okLabel", "ask", "a button label must not be empty")},
      {"confirm",
       {{"message", "x"}, {"cancelLabel", "\xff"}},
       args_error("cancelLabel", "confirm", not_text)},
  };
  for (const Case& c : cases) {
    Answer answer = call(c.command, c.args);
    // The dump uses the replace handler because some arguments hold invalid UTF-8, on which a
    // plain dump throws.
    EXPECT_EQ(answer.error(), c.error)
        << c.command << " " << c.args.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  // Checked after all cases: no bad argument ever reached the backend.
  EXPECT_TRUE(dialogs->picks.empty());
  EXPECT_TRUE(dialogs->messages.empty());
}

// A desktop whose message boxes stay up until the test answers for the user.
class LaterDialogs final : public plugins::DialogBackend {
 public:
  // Keeps the callback instead of answering and records the thread that showed the box; any pick
  // fails the test.
  void pick(const plugins::PickRequest&, PickDone) override { ADD_FAILURE() << "no pick expected"; }
  void show_message(const plugins::MessageRequest&, MessageDone done) override {
    shown_on = std::this_thread::get_id();
    pending = std::move(done);
  }

  std::thread::id shown_on;
  MessageDone pending;
};

// With a pool, as in the client: the call waits on the pool while the main
// thread (here the test's) keeps turning, shows the box and later delivers
// the user's answer.
class DialogOnThePool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(harness.setup(*plugin).ok()); }

  // Starts "confirm" and turns the main loop until the box is up.
  void start_confirm(framework::AppHandle app) {
    // Runs the command straight on the plugin with the given handle. It then turns the main loop
    // until the backend holds a callback or ten seconds pass, sleeping 5 ms only when no posted
    // task ran.
    plugin->run("confirm", recorder.call("plugin:dialog|confirm", Json{{"message", "Leave?"}},
                                         std::move(app)));
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !dialogs->pending && std::chrono::steady_clock::now() < deadline;)
      if (harness.run_posted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  TempDir temp;
  PluginHarness harness{temp.path()};
  std::shared_ptr<LaterDialogs> dialogs = std::make_shared<LaterDialogs>();
  std::unique_ptr<framework::Plugin> plugin = plugins::make_dialog_plugin(dialogs);
  // A handle that carries this runtime gives the plugin a worker pool; an empty handle gives it
  // none.
  std::shared_ptr<framework::AsyncRuntime> runtime = std::make_shared<framework::AsyncRuntime>();
  CallRecorder recorder;
};

TEST_F(DialogOnThePool, TheAnswerWaitsForTheUserWhileTheMainThreadRuns) {
  start_confirm({nullptr, runtime, nullptr});
  ASSERT_TRUE(dialogs->pending) << "the box never reached the main thread";
  // The box must be shown on the test's thread, the one that runs posted tasks, and no answer may
  // come within 0.2 s before the user presses a button.
  EXPECT_EQ(dialogs->shown_on, std::this_thread::get_id());
  EXPECT_FALSE(recorder.wait_for(1, 0.2)) << "answered before the user did";
  dialogs->pending(true);
  ASSERT_TRUE(recorder.wait_for(1, 10));
  Answer answer = to_answer(recorder.only());
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, true);
}

// A box that goes without calling back (the desktop dropped it) must not
// leave the call, or a worker, waiting forever.
TEST_F(DialogOnThePool, ABoxDroppedWithoutAnAnswerFailsTheCall) {
  start_confirm({nullptr, runtime, nullptr});
  ASSERT_TRUE(dialogs->pending);
  // Assigning nullptr releases the only stored callback without calling it. The call is expected
  // to fail with kMainDroppedText within ten seconds.
  dialogs->pending = nullptr;
  ASSERT_TRUE(recorder.wait_for(1, 10));
  EXPECT_EQ(to_answer(recorder.only()).error(), plugins::kMainDroppedText);
}

// Without a pool the handler runs on the main thread itself, which cannot
// wait for a later answer: the call fails at once instead of hanging.
TEST_F(DialogOnThePool, WithoutAPoolALaterAnswerFailsInsteadOfHanging) {
  // The empty handle has no runtime, and the answer is expected within one second as
  // kNoMainLoopText.
  start_confirm({});
  ASSERT_TRUE(recorder.wait_for(1, 1));
  EXPECT_EQ(to_answer(recorder.only()).error(), plugins::kNoMainLoopText);
}

TEST(ExtensionPattern, MatchesEitherCaseAndRefusesGlobsAndPaths) {
  // Each ASCII letter becomes a bracket of both cases; digits and '+' are copied, a leading dot is
  // dropped, and "*" alone is kept. Empty text, a lone dot, globs, slashes, spaces, non-ASCII
  // bytes, brackets and backslashes give nullopt.
  EXPECT_EQ(plugins::extension_pattern("png"), "*.[pP][nN][gG]");
  EXPECT_EQ(plugins::extension_pattern(".7z"), "*.7[zZ]");
  EXPECT_EQ(plugins::extension_pattern("c++"), "*.[cC]++");
  EXPECT_EQ(plugins::extension_pattern("*"), "*");
  for (const char* refused : {"", ".", "*.png", "p?g", "a/b", "a b", "\xc3\xa9", "[ab]", "a\\b"})
    EXPECT_EQ(plugins::extension_pattern(refused), std::nullopt) << refused;
}

}  // namespace
}  // namespace orvanel::testing
