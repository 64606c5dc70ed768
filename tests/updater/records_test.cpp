/*
 * Tests the JSON forms of download events and of saved download state, the delivery of events over
 * a channel, ProgressTracker's reporting rule, and path_exists. The JSON checks compare exact
 * text, so member order, integer versus fractional numbers and string escaping are all fixed by
 * them. The progress checks feed chunk lengths through the reported helper and compare the
 * percentages that come out.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "updater/progress.h"
#include "updater/support/download_files.h"
#include "updater/updater.h"

namespace orvanel::updater {
namespace {

using framework::to_json_text;

// Each event becomes an "event" kind plus a "data" object. A space in a URL stays raw.
TEST(DownloadEventJson, KeepsMemberOrderAndNumberKinds) {
  EXPECT_EQ(
      to_json_text(to_json({DownloadEvent::Started{"https://x/a b.dmg", 200, 100, true}})),
      R"({"event":"started","data":{"url":"https://x/a b.dmg","contentLength":200,"downloaded":100,"resumable":true}})");
  // An integral percentage keeps its fractional part; counts stay integers.
  EXPECT_EQ(to_json_text(to_json({DownloadEvent::Progress{50, 100, 50.0}})),
            R"({"event":"progress","data":{"downloaded":50,"total":100,"percentage":50.0}})");
  EXPECT_EQ(to_json_text(to_json({DownloadEvent::Progress{457, 1000, 45.7}})),
            R"({"event":"progress","data":{"downloaded":457,"total":1000,"percentage":45.7}})");
  // A zero total gives 0.0 rather than dividing by zero.
  EXPECT_EQ(to_json_text(to_json({DownloadEvent::Progress{1, 0, 0.0}})),
            R"({"event":"progress","data":{"downloaded":1,"total":0,"percentage":0.0}})");
  // The largest 64-bit count prints exactly, with no rounding through a double.
  EXPECT_EQ(
      to_json_text(to_json({DownloadEvent::Progress{18446744073709551615ull, 1, 100.0}})),
      R"({"event":"progress","data":{"downloaded":18446744073709551615,"total":1,"percentage":100.0}})");
  // Quotes inside a path come out escaped.
  EXPECT_EQ(to_json_text(to_json({DownloadEvent::Finished{"/c/\"q\".dmg"}})),
            R"({"event":"finished","data":{"path":"/c/\"q\".dmg"}})");
  EXPECT_EQ(to_json_text(to_json({DownloadEvent::Error{"HTTP 404 Not Found"}})),
            R"({"event":"error","data":{"message":"HTTP 404 Not Found"}})");
}

TEST(ApkDownloadStateJson, KeepsMemberOrderAndNullPath) {
  EXPECT_EQ(
      to_json_text(to_json(ApkDownloadState{"paused", 5, 10, "/c/a.part", true})),
      R"({"status":"paused","downloadedBytes":5,"totalBytes":10,"savedPath":"/c/a.part","resumable":true})");
  // An absent savedPath is written as null, not left out.
  EXPECT_EQ(
      to_json_text(to_json(ApkDownloadState{"idle", 0, 0, std::nullopt, true})),
      R"({"status":"idle","downloadedBytes":0,"totalBytes":0,"savedPath":null,"resumable":true})");
}

// The first sink records the exact text sent. The others prove that a throwing sink or a missing
// one does not escape send_download_event.
TEST(SendDownloadEvent, DeliversCompactTextAndSurvivesAFailingSink) {
  std::vector<std::string> texts;
  auto sink = std::make_shared<const framework::ChannelSink>(
      [&](std::uint32_t, std::string text) { texts.push_back(std::move(text)); });
  send_download_event(framework::Channel(3, sink), {DownloadEvent::Finished{"/p"}});
  EXPECT_EQ(texts, std::vector<std::string>{R"({"event":"finished","data":{"path":"/p"}})"});

  auto throwing = std::make_shared<const framework::ChannelSink>(
      [](std::uint32_t, std::string) { throw std::runtime_error("page gone"); });
  EXPECT_NO_THROW(
      send_download_event(framework::Channel(3, throwing), {DownloadEvent::Finished{"/p"}}));
  EXPECT_NO_THROW(
      send_download_event(framework::Channel(3, nullptr), {DownloadEvent::Finished{"/p"}}));
}

// Percentages reported for a sequence of chunk lengths.
std::vector<double> reported(std::uint64_t start, std::uint64_t total,
                             std::vector<std::uint64_t> chunks) {
  // The tracker starts with start bytes already counted toward total.
  ProgressTracker tracker(start, total);
  std::vector<double> out;
  // advance gives an empty optional when nothing is due, so only real reports are collected.
  for (auto length : chunks)
    if (auto p = tracker.advance(length)) out.push_back(*p);
  return out;
}

TEST(ProgressRule, AtMostOneReportPerWholePercent) {
  // The value a report carries: downloaded / total * 100, unrounded.
  auto pct = [](double n, double t) { return n / t * 100.0; };
  struct Case {
    const char* name;
    std::uint64_t start, total;
    std::vector<std::uint64_t> chunks;
    std::vector<double> expected;
  };
  // Trace of the first row. After 5, 4 and 2 the count is 11 of 1000, or 1.1%, the first new whole
  // percent, so it is reported unrounded. Adding 9 gives 20 (2.0). Adding 980 gives 1000. In the
  // resume rows, 45% counts as already reported, so 459 is held back and 460 reports.
  const Case cases[] = {
      {"fresh, steps below one percent are held back",
       0,
       1000,
       {5, 4, 2, 9, 980},
       {pct(11, 1000), pct(20, 1000), pct(1000, 1000)}},
      {"resume at 45.7 reports first at 46",
       457,
       1000,
       {2, 1, 10, 530},
       {pct(460, 1000), pct(470, 1000), pct(1000, 1000)}},
      {"resume at 45.7 keeps the unrounded value", 457, 1000, {9, 3}, {pct(466, 1000)}},
      {"no total reports once after the first chunk", 0, 0, {10, 10, 10}, {0.0}},
      {"resume with no total still reports once", 500, 0, {10, 10}, {0.0}},
      {"more than the total goes on above 100", 0, 100, {100, 1, 1}, {100.0, 101.0, 102.0}},
      {"one big chunk reports once", 0, 100, {100}, {100.0}},
  };
  // The row name labels any failing case.
  for (const auto& c : cases) EXPECT_EQ(reported(c.start, c.total, c.chunks), c.expected) << c.name;
}

TEST(ProgressRule, ClampsHugePercentagesToThe32BitLimit) {
  ProgressTracker tracker(0, 1);
  // With total 1, 2^40 bytes is reported exactly as 2^40 × 100 percent.
  EXPECT_EQ(tracker.advance(1ull << 40), static_cast<double>(1ull << 40) * 100.0);
  // The larger advance is silent because the whole percent it tracks is clamped.
  EXPECT_FALSE(tracker.advance(1ull << 41)) << "the whole percent is clamped, so nothing is newer";
}

TEST(PathExists, FollowsSymlinksAndTreatsErrorsAsAbsent) {
  testing::TempDir dir;
  testing::write_file(dir / "file", "x");
  std::filesystem::create_symlink(dir / "file", dir / "link");
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");
  // path_exists follows a symlink to its target, so a link to a file counts and a dangling one
  // does not.
  EXPECT_TRUE(path_exists(dir / "file"));
  EXPECT_TRUE(path_exists(dir / "link"));
  EXPECT_TRUE(path_exists(dir.path().string()));
  EXPECT_FALSE(path_exists(dir / "dangling"));
  EXPECT_FALSE(path_exists(dir / "missing"));
  // A path through a regular file is an error, and errors count as absent.
  EXPECT_FALSE(path_exists(dir / "file/below"));
  // An embedded NUL cannot reach the OS, so such a path also counts as absent.
  EXPECT_FALSE(path_exists(std::string(dir / "file") + std::string(1, '\0') + "x"));
}

}  // namespace
}  // namespace orvanel::updater
