/*
 * Tests LogWriter, which collects records passed to log_record while it exists and writes each one
 * as a single line stamped in UTC. Lines go to a file named after the application in the given
 * directory, and to standard output when that target is chosen. An append that would take the file
 * past max_file_size starts the file anew, and so does start-up when the existing file is already
 * at or past the limit. The tests read the file only after reset() or flush(). Each test gets its
 * own temporary directory, named by process id and test name.
 */
#include "framework/logging/log_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/environment.h"
#include "support/temp_files.h"

namespace orvanel::framework {
namespace {

namespace fs = std::filesystem;
using orvanel::testing::read_file;

// The default max_file_size, which DefaultsMatchThePluginTable confirms. The rotation cases below
// are sized against it.
constexpr std::uint64_t kLimit = 40'000;

// A line is "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n": 28 bytes of
// frame besides the target, the level name and the message.
std::size_t line_size(std::string_view target, LogLevel level, std::size_t message_size) {
  // The frame is the 12-byte date, the 10-byte time, two pairs of brackets, one space and the
  // newline: 12+10+2+2+1+1 = 28. For target "t" at INFO with an empty message that gives 28+1+4 =
  // 33, the smallest line used below.
  return 28 + target.size() + to_string(level).size() + message_size;
}

// A record of target "t" at info level whose line is exactly `bytes` long.
void write_line_of(std::size_t bytes, char fill = 'x') {
  std::size_t frame = line_size("t", LogLevel::info, 0);
  // A failed ASSERT here returns only from this helper. The calling test goes on running, but it
  // is marked failed.
  ASSERT_GE(bytes, frame);
  // The message fills whatever the frame leaves, so for "t" at info it has bytes − 33 characters.
  log_record(LogLevel::info, "t", std::string(bytes - frame, fill));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops each newline, so lines are compared without it.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class LogPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs and separate tests out of each other's
    // directories. remove_all clears anything an earlier run left behind.
    m_dir = fs::temp_directory_path() /
            ("orvanel-log-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // File target only, so that tests do not flood standard output.
  std::shared_ptr<LogWriter> start(LogPluginSettings settings = file_only()) {
    auto writer = LogWriter::create(settings, m_dir / "logs", "Orvanel");
    EXPECT_TRUE(writer.ok()) << writer.error();
    // A null pointer lets the caller's ASSERT_TRUE(writer) stop the test, rather than the test
    // using a writer that failed.
    return writer.ok() ? std::move(writer).value() : nullptr;
  }

  static LogPluginSettings file_only() {
    LogPluginSettings settings;
    settings.targets = {LogTarget::log_dir};
    return settings;
  }

  fs::path log_file() const { return m_dir / "logs" / "Orvanel.log"; }

  fs::path m_dir;
};

TEST_F(LogPluginTest, DefaultsMatchThePluginTable) {
  LogPluginSettings settings;
  EXPECT_EQ(settings.level, std::nullopt);
  // By default output goes to both standard output and the file, which is why the other tests use
  // file_only().
  EXPECT_EQ(settings.targets,
            (std::vector<LogTarget>{LogTarget::stdout_stream, LogTarget::log_dir}));
  EXPECT_EQ(settings.max_file_size, 40'000u);
  EXPECT_EQ(settings.rotation, LogRotation::keep_one);
  EXPECT_EQ(settings.timezone, LogTimezone::utc);
}

TEST_F(LogPluginTest, WritesEveryLevelAsOneLineToFileAndStdout) {
  ::testing::internal::CaptureStdout();
  {
    // The default settings include standard output, which is being captured here. The inner scope
    // destroys the writer before either output is read.
    auto writer = start(LogPluginSettings{});
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->file_path(), log_file());
    log_record(LogLevel::trace, "orvanel::tts", "trace line");
    log_record(LogLevel::debug, "orvanel::tts", "debug line");
    log_record(LogLevel::info, "orvanel::tts", "speaking \"hello\"");
    log_record(LogLevel::warn, kManagerLogTarget, "warn line");
    log_record(LogLevel::error, "x", "error line");
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string file = read_file(log_file());

  const std::regex stamp(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\])");
  const std::vector<std::string> tails = {
      "[orvanel::tts][TRACE] trace line", "[orvanel::tts][DEBUG] debug line",
      "[orvanel::tts][INFO] speaking \"hello\"", "[orvanel::manager][WARN] warn line",
      "[x][ERROR] error line"};
  auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), tails.size()) << file;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_search(lines[i], stamp)) << lines[i];
    // Offset 22 skips the "[YYYY-MM-DD][HH:MM:SS]" stamp, leaving the target, the level and the
    // message.
    EXPECT_EQ(lines[i].substr(22), tails[i]);
  }
  EXPECT_EQ(file.back(), '\n');
  // Standard output must receive exactly the bytes the file does.
  EXPECT_EQ(out, file);  // the same lines on standard output
}

TEST_F(LogPluginTest, LevelFilterDropsLowerRecords) {
  auto settings = file_only();
  settings.level = LogLevel::warn;
  auto writer = start(settings);
  log_record(LogLevel::info, "t", "dropped");
  log_record(LogLevel::warn, "t", "kept");
  // Destroying the writer before reading the file leaves every record in it.
  writer.reset();
  auto lines = lines_of(read_file(log_file()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(22), "[t][WARN] kept");
}

TEST_F(LogPluginTest, RotatesOnlyWhenAWriteWouldPassTheLimit) {
  struct Case {
    const char* name;
    std::size_t first, second;
    bool rotated;
  };
  // 20,000 + 20,000 = 40,000 lands exactly on kLimit and is appended. 20,000 + 20,001 = 40,001
  // would pass it, so the second line starts the file anew. A first line of 40,000 fills the file,
  // so even the 33-byte minimum passes the limit.
  const Case cases[] = {
      {"lands exactly on the limit", 20'000, 20'000, false},
      {"one byte past the limit", 20'000, 20'001, true},
      {"first line alone fills the file", 40'000, 33, true},
  };
  for (const auto& c : cases) {
    fs::remove_all(m_dir);
    auto writer = start();
    write_line_of(c.first, 'a');
    write_line_of(c.second, 'b');
    writer.reset();
    std::string file = read_file(log_file());
    if (c.rotated) {
      // After rotation the log file holds only the second line, written in 'b'.
      EXPECT_EQ(file.size(), c.second) << c.name;
      EXPECT_EQ(file.find('a'), std::string::npos) << c.name << ": older lines remain";
    } else {
      EXPECT_EQ(file.size(), c.first + c.second) << c.name;
    }
  }
}

TEST_F(LogPluginTest, SingleLargeLineIntoEmptyFileIsWrittenWhole) {
  auto writer = start();
  // A line larger than the whole limit is still written in full into an empty file, rather than
  // being dropped or split.
  write_line_of(100'000, 'a');
  // flush lets file_size see the line while the writer is still alive.
  writer->flush();
  EXPECT_EQ(fs::file_size(log_file()), 100'000u);
  // The next line finds a non-empty file past the limit and begins anew.
  write_line_of(50, 'b');
  writer.reset();
  std::string file = read_file(log_file());
  EXPECT_EQ(file.size(), 50u);
  EXPECT_EQ(file.find('a'), std::string::npos);
}

TEST_F(LogPluginTest, StartUpKeepsASmallerFileAndBeginsAnewAtTheLimit) {
  struct Case {
    std::size_t existing;
    bool kept;
  };
  // A file below the limit is kept and appended to. One at or past the limit is emptied when the
  // writer starts.
  const Case cases[] = {{0, true}, {39'999, true}, {40'000, false}, {123'456, false}};
  for (const auto& c : cases) {
    fs::remove_all(m_dir);
    fs::create_directories(log_file().parent_path());
    // With zero bytes no file is created beforehand, so the writer has to make it.
    if (c.existing > 0) std::ofstream(log_file(), std::ios::binary) << std::string(c.existing, 'o');
    auto writer = start();
    ASSERT_TRUE(writer);
    writer->flush();
    EXPECT_EQ(fs::file_size(log_file()), c.kept ? c.existing : 0u) << c.existing;
    if (c.kept && c.existing > 0) {
      // Appending goes on until a write would pass the limit.
      write_line_of(33);
      writer->flush();
      EXPECT_EQ(fs::file_size(log_file()), 33u) << c.existing;
    }
  }
}

TEST_F(LogPluginTest, CreatesTheLogDirectoryAndReportsAnUnusableOne) {
  auto nested = m_dir / "a" / "b" / "logs";
  // create makes every missing parent directory of the log directory.
  auto writer = LogWriter::create(file_only(), nested, "Orvanel");
  ASSERT_TRUE(writer.ok()) << writer.error();
  EXPECT_TRUE(fs::is_regular_file(nested / "Orvanel.log"));

  fs::create_directories(m_dir);
  std::ofstream(m_dir / "plain-file") << "x";
  // A directory cannot be created below a regular file, so create fails, and its error text
  // mentions the log directory.
  auto refused = LogWriter::create(file_only(), m_dir / "plain-file" / "logs", "Orvanel");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("log directory"), std::string::npos) << refused.error();
}

// Renders a time_t as the line's UTC stamp.
std::string utc_stamp(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  // gmtime_r renders in UTC whatever TZ says, in the same layout as the line stamp.
  std::strftime(buf, sizeof buf, "[%Y-%m-%d][%H:%M:%S]", &tm);
  return buf;
}

TEST_F(LogPluginTest, TimestampsAreUtcWhateverTheTimeZone) {
  // The logger reads the precise clock; time() may lag it by a tick.
  auto now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
  std::time_t before = 0;
  std::time_t after = 0;
  {
    // Five hours and 45 minutes east of UTC: any local rendering would differ.
    orvanel::testing::ScopedEnvironment zone("TZ", "XST-05:45");
    // tzset makes the C library read the changed TZ. The call after the scope reads the value that
    // ScopedEnvironment has put back.
    tzset();
    auto writer = start();
    before = now();
    log_record(LogLevel::info, "t", "when");
    after = now();
  }
  tzset();

  std::string stamp = read_file(log_file()).substr(0, 22);
  std::set<std::string> accepted;
  // The record was stamped at some second between before and after, so any second in that span is
  // accepted.
  for (std::time_t t = before; t <= after; ++t) accepted.insert(utc_stamp(t));
  EXPECT_TRUE(accepted.contains(stamp)) << stamp << " is not UTC, expected " << utc_stamp(before);
}

TEST_F(LogPluginTest, RecordsFromManyThreadsStayWholeLines) {
  struct Case {
    const char* name;
    std::uint64_t limit;
    bool keeps_all;
  };
  // Without rotation every record must arrive; with a small limit the file
  // must still hold only whole lines and never pass the limit.
  for (const Case& c : {Case{"no rotation", 10'000'000, true}, Case{"rotating", 2'000, false}}) {
    fs::remove_all(m_dir);
    auto settings = file_only();
    settings.max_file_size = c.limit;
    auto writer = start(settings);
    // 8 threads × 300 records makes 2,400 lines when nothing rotates.
    constexpr int kThreads = 8, kRecords = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Each message carries its thread, its record number and i % 37 '#' characters, so every
      // line can be checked on its own.
      threads.emplace_back([t] {
        for (int i = 0; i < kRecords; ++i)
          log_record(LogLevel::debug, "thread" + std::to_string(t),
                     "record " + std::to_string(i) + " " +
                         std::string(static_cast<std::size_t>(i % 37), '#'));
      });
    }
    for (auto& thread : threads) thread.join();
    writer.reset();

    std::string file = read_file(log_file());
    // Even while rotating under concurrent writers, the file never passes the limit.
    EXPECT_LE(file.size(), c.limit) << c.name;
    const std::regex whole(
        R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[thread(\d)\]\[DEBUG\] record (\d+) (#*)$)");
    std::set<std::pair<int, int>> seen;
    for (const auto& line : lines_of(file)) {
      std::smatch m;
      // regex_match must cover the whole line, so two records mixed into one line fail here.
      ASSERT_TRUE(std::regex_match(line, m, whole)) << c.name << ": torn line \"" << line << "\"";
      int record = std::stoi(m[2]);
      EXPECT_EQ(m[3].length(), record % 37) << line;
      // The pair of thread and record must be new. A duplicate would mean one record was written
      // twice.
      EXPECT_TRUE(seen.emplace(std::stoi(m[1]), record).second) << "duplicate " << line;
    }
    if (c.keeps_all) {
      // Only the non-rotating case must hold all 2,400 records, because rotation discards earlier
      // lines.
      EXPECT_EQ(seen.size(), std::size_t(kThreads * kRecords)) << c.name;
    }
  }
}

TEST_F(LogPluginTest, StopsListeningWhenDestroyed) {
  auto writer = start();
  log_record(LogLevel::info, "t", "while alive");
  writer.reset();
  // After the writer is destroyed this record must not reach the file.
  log_record(LogLevel::info, "t", "after");
  auto lines = lines_of(read_file(log_file()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(22), "[t][INFO] while alive");
}

}  // namespace
}  // namespace orvanel::framework
