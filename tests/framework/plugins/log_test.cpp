// The "log" plugin: installs the process's log file at setup and writes the
// pages' records with their level and target.
#include "framework/log.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/plugins/log_plugin.h"
#include "plugin_harness.h"

namespace orvanel::testing {
namespace {

using framework::Json;
using framework::LogLevel;
namespace plugins = framework::plugins;

class LogCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework::LogPluginSettings settings;
    // Records go only to the log directory, which log_file reads.
    settings.targets = {framework::LogTarget::log_dir};  // keep the test's output quiet
    plugin = plugins::make_log_plugin_with(settings);
    ASSERT_TRUE(harness.setup(*plugin).ok());
  }

  Answer log(Json body) { return harness.call(*plugin, "plugin:log|log", std::move(body)); }
  // Reads the file the plugin writes under the harness's log directory.
  std::string log_file() { return read_file(harness.dirs().log / "Orvanel.log"); }

  TempDir temp;
  PluginHarness harness{temp.path()};
  std::unique_ptr<framework::Plugin> plugin;
};

TEST_F(LogCommandTest, WritesThePagesRecordIntoTheLogFile) {
  // Level 3 is written as INFO; location is appended to the "webview" target, keyValues follow as
  // key=value, and file:line goes last.
  Answer answer = log({{"level", 3},
                       {"message", "reader opened"},
                       {"location", "reader.js"},
                       {"file", "app/reader/page.js"},
                       {"line", 42},
                       {"keyValues", {{"book", "dao-de-jing"}, {"page", 3}}}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, nullptr);
  std::string text = log_file();
  EXPECT_NE(text.find("][webview:reader.js][INFO] reader opened book=dao-de-jing page=3 "
                      "(app/reader/page.js:42)\n"),
            std::string::npos)
      << text;
}

TEST_F(LogCommandTest, ALineNumberIsAWholeNumberInRange) {
  // Too large for 32 bits, negative, fractional, a huge exponent, and a string are each refused.
  for (const char* bad : {"4294967297", "-1", "2.5", "1e20", "\"42\""}) {
    SCOPED_TRACE(bad);
    Answer answer =
        log({{"level", 3}, {"message", "m"}, {"file", "a.js"}, {"line", Json::parse(bad)}});
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.error().find("invalid args `line`"), std::string::npos) << answer.error();
  }
  // 4294967295, the largest 32-bit value, is accepted.
  EXPECT_TRUE(log({{"level", 3}, {"message", "m"}, {"file", "a.js"}, {"line", 4294967295u}}).ok);
}

TEST_F(LogCommandTest, LevelsOneToFiveMapToTraceToError) {
  framework::ScopedLogCapture capture;
  const LogLevel levels[] = {LogLevel::trace, LogLevel::debug, LogLevel::info, LogLevel::warn,
                             LogLevel::error};
  for (int level = 1; level <= 5; ++level)
    ASSERT_TRUE(log({{"level", level}, {"message", "m"}}).ok);
  auto records = capture.records();
  ASSERT_EQ(records.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(records[i].level, levels[i]);
    EXPECT_EQ(records[i].target, "webview");
  }

  // Out of range, string, fractional, boolean and null levels are refused with the same text.
  for (Json bad : {Json(0), Json(6), Json("3"), Json(2.5), Json(true), Json(nullptr)}) {
    Answer answer = log({{"level", bad}, {"message", "m"}});
    EXPECT_FALSE(answer.ok) << bad;
    EXPECT_EQ(answer.error(),
              "invalid log level " + bad.dump() + ": expected 1 (trace) to 5 (error)");
  }
  // None of the refused calls left a record.
  EXPECT_EQ(capture.records().size(), 5u);
}

TEST_F(LogCommandTest, APageCannotForgeLinesOfItsOwn) {
  // The newline and CR in the message and in the location are written as the escapes \n and \r, so
  // no line break of the page's own reaches the file.
  ASSERT_TRUE(log({{"level", 2},
                   {"message", "a\n[2030-01-01][00:00:00][orvanel::manager][ERROR] forged\r"},
                   {"location", "x\ny"}})
                  .ok);
  std::string text = log_file();
  EXPECT_NE(
      text.find(
          "[webview:x\\ny][DEBUG] a\\n[2030-01-01][00:00:00][orvanel::manager][ERROR] forged\\r\n"),
      std::string::npos)
      << text;
  // The file holds just the one record's line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST_F(LogCommandTest, MissingMessageIsABridgeError) {
  Answer answer = log({{"level", 3}});
  EXPECT_FALSE(answer.ok);
  // The error names the missing key.
  EXPECT_NE(answer.error().find("message"), std::string::npos) << answer.error();
}

TEST(LogPluginSetup, FailsWhenTheLogDirectoryCannotBeMade) {
  TempDir temp;
  PluginHarness harness(temp.path());
  // A plain file takes the path where the log directory's parent should be created.
  write_file(temp.path() / "blocker", "a file where the directory should go");
  harness.dirs().log = temp.path() / "blocker/logs";
  auto plugin = plugins::make_log_plugin_with({});
  // Setup reports that failure instead of succeeding.
  EXPECT_FALSE(harness.setup(*plugin).ok());
}

}  // namespace
}  // namespace orvanel::testing
