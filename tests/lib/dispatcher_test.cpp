/*
 * Drives handle_invoke through CallRecorder. Every exact own command name is handled and any other
 * name is declined. Sentry and Kindle commands answer before the call returns, and argument errors
 * come back as error answers. Speech runs asynchronously and does not hold the caller.
 */
#include "lib/dispatcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "framework/text.h"
#include "kindle_clippings/discovery.h"
#include "sentry_monitoring/sentry_monitoring.h"
#include "support/call_recorder.h"
#include "support/environment.h"
#include "support/temp_files.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;
using framework::InvokeResponse;
using framework::Json;
using testing::CallRecorder;

// Each call builds a fresh state registry holding a SentryState, so one test's state cannot leak
// into another.
framework::AppHandle app_handle() {
  auto states = std::make_shared<framework::StateRegistry>();
  states->manage(std::make_shared<sentry_monitoring::SentryState>());
  return {states, std::make_shared<framework::AsyncRuntime>(), nullptr};
}

const char* const kOwnCommands[] = {"tts_stop",
                                    "tts_speak",
                                    "download_apk",
                                    "sentry_status",
                                    "sentry_enable",
                                    "tts_get_voices",
                                    "sentry_disable",
                                    "tts_is_available",
                                    "get_desktop_arch",
                                    "sentry_test_event",
                                    "inspect_apk_download",
                                    "find_kindle_clippings",
                                    "read_kindle_clippings_file"};

// Names are matched exactly. Upper case, trailing space, truncation, shifted letters, empty and
// overlong names are all declined.
TEST(Dispatcher, DeclinesEveryNearMissOfAnOwnNameUnanswered) {
  std::vector<std::string> near_misses = {"", std::string(27, 'a'), "tts_stopp", "x"};
  for (std::string name : kOwnCommands) {
    near_misses.push_back(framework::to_ascii_upper(name));
    near_misses.push_back(name + " ");
    near_misses.push_back(name.substr(0, name.size() - 1));
    near_misses.push_back(name.substr(1) + "x");
  }
  for (const auto& name : near_misses) {
    SCOPED_TRACE(name);
    CallRecorder recorder;
    bool handled = handle_invoke(recorder.call(name, Json::object(), app_handle()));
    EXPECT_FALSE(handled);
    // The dispatcher leaves a declined call to the bridge: it answers nothing itself
    // beyond the resolver's own report of a dropped call.
    auto responses = recorder.responses();
    // The one response is the resolver's report that the call was dropped, not an answer from the
    // dispatcher.
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].json_text, R"("command ended without an answer")");
  }
}

// With PATH empty of real programs, each command still produces an answer, possibly an error, and
// does not hang.
TEST(Dispatcher, HandlesEveryOwnName) {
  // Keep speech and downloads away from real programs and networks.
  testing::ScopedEnvironment environment("PATH", "/nonexistent");
  for (const char* name : kOwnCommands) {
    SCOPED_TRACE(name);
    CallRecorder recorder;
    EXPECT_TRUE(handle_invoke(recorder.call(name, Json::object(), app_handle())));
    EXPECT_TRUE(recorder.wait_for(1));
  }
}

// In a build without Sentry, enable and test_event fail while status and disable report both flags
// false. Repeating the calls shows that none of them changes the state, and the enabled flag stays
// 0.
TEST(Dispatcher, SynchronousCommandsAnswerBeforeReturningWithExactReplies) {
  auto app = app_handle();
  struct Case {
    const char* command;
    bool error;
    std::string text;
  };
  const Case cases[] = {
      {"sentry_enable", true, R"("此构建未包含 Sentry 监控模块")"},
      {"sentry_status", false, R"({"compiled":false,"enabled":false})"},
      {"sentry_test_event", true, R"("仅 debug 且包含 Sentry 监控模块的构建支持测试事件")"},
      {"sentry_disable", false, R"({"compiled":false,"enabled":false})"},
      {"get_desktop_arch", false, R"("x86_64")"},
      {"sentry_test_event", true, R"("仅 debug 且包含 Sentry 监控模块的构建支持测试事件")"},
      {"sentry_enable", true, R"("此构建未包含 Sentry 监控模块")"},
      {"sentry_status", false, R"({"compiled":false,"enabled":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    CallRecorder recorder;
    ASSERT_TRUE(handle_invoke(recorder.call(c.command, Json::object(), app)));
    // only() expects exactly one response already recorded.
    auto answer = recorder.only();  // already there: nothing waited for
    EXPECT_EQ(answer.is_error(), c.error);
    EXPECT_EQ(answer.to_json_text(), c.text);
  }
  EXPECT_EQ(app.states->get<sentry_monitoring::SentryState>()->enabled->load(), 0);
}

// HOME points at a temporary folder. Only the file under the application content folder is found,
// and the stray file elsewhere in HOME is refused when read.
TEST(Dispatcher, KindleCommandsAnswerBeforeReturning) {
  testing::TempDir home;
  testing::ScopedEnvironment environment("HOME", home.path().string());
  const fs::path clip =
      kindle_clippings::kindle_app_content_dir(home.path().native()) / "B1/My Clippings.txt";
  fs::create_directories(clip.parent_path());
  std::ofstream(clip) << "ab";
  const fs::path stray = home.path() / "elsewhere/My Clippings.txt";
  fs::create_directories(stray.parent_path());
  std::ofstream(stray) << "cd";
  auto app = app_handle();

  CallRecorder found;
  ASSERT_TRUE(handle_invoke(found.call("find_kindle_clippings", Json::object(), app)));
  const Json entries = Json::parse(found.only().json_text);
  ASSERT_EQ(entries.size(), 1u) << entries;
  EXPECT_EQ(entries[0]["path"], clip.native());

  CallRecorder read;
  ASSERT_TRUE(
      handle_invoke(read.call("read_kindle_clippings_file", Json{{"path", clip.native()}}, app)));
  // The file bytes are answered as a JSON number array: "ab" is [97,98].
  EXPECT_EQ(read.only().to_json_text(), "[97,98]");

  CallRecorder refused;
  ASSERT_TRUE(handle_invoke(
      refused.call("read_kindle_clippings_file", Json{{"path", stray.native()}}, app)));
  EXPECT_EQ(refused.only().json_text, R"("只允许读取自动扫描到的 Kindle My Clippings.txt 文件")");
}

// Each missing or mistyped argument, including a raw bytes payload, becomes an error answer naming
// the argument and the command. That text is JSON-encoded as a string.
TEST(Dispatcher, ArgumentErrorsTouchNothing) {
  struct Case {
    const char* command;
    framework::InvokeBody body;
    std::string text;
  };
  const Case cases[] = {
      {"read_kindle_clippings_file", Json::object(),
       "invalid args `path` for command `read_kindle_clippings_file`: command "
       "read_kindle_clippings_file missing required key path"},
      {"read_kindle_clippings_file", Json{{"path", 3}},
       "invalid args `path` for command `read_kindle_clippings_file`: type must be string, but is "
       "number"},
      {"read_kindle_clippings_file", std::vector<std::uint8_t>{1, 2},
       "invalid args `path` for command `read_kindle_clippings_file`: command "
       "read_kindle_clippings_file expected a value for key path but the IPC call used a bytes "
       "payload"},
      {"tts_speak", Json{{"voiceId", "x"}},
       "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"},
      {"inspect_apk_download", Json{{"url", "http://127.0.0.1:9/x"}},
       "invalid args `destPath` for command `inspect_apk_download`: command inspect_apk_download "
       "missing required key destPath"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    CallRecorder recorder;
    ASSERT_TRUE(handle_invoke(recorder.call(c.command, c.body, app_handle())));
    ASSERT_TRUE(recorder.wait_for(1));
    auto answer = recorder.only();
    EXPECT_TRUE(answer.is_error());
    EXPECT_EQ(answer.json_text, Json(c.text).dump());
  }
}

// The fake "say" script blocks reading a FIFO, so handle_invoke must return while speech is still
// pending.
TEST(Dispatcher, AsynchronousCommandDoesNotHoldTheCaller) {
  // A stand-in speech program that waits until the test lets it go.
  fs::path dir = fs::temp_directory_path() / ("dispatch-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path gate = dir / "gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  {
    std::ofstream say(dir / "say");
    say << "#!/bin/sh\nread line < '" << gate.string() << "'\nexit 0\n";
  }
  fs::permissions(dir / "say", fs::perms::owner_all);
  testing::ScopedEnvironment environment;
  environment.prepend_path(dir);

  CallRecorder recorder;
  ASSERT_TRUE(handle_invoke(recorder.call("tts_speak", Json{{"text", "hello"}}, app_handle())));
  EXPECT_TRUE(recorder.responses().empty());  // returned while the speech goes on
  { std::ofstream(gate) << "go\n"; }
  ASSERT_TRUE(recorder.wait_for(1));
  // Successful speech answers with JSON null.
  EXPECT_EQ(recorder.only().json_text, "null");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvanel
