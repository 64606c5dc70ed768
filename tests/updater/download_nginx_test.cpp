// download_apk and inspect_apk_download against Debian's nginx on loopback:
// HEAD sizes, byte ranges, 206, 416 and 404 as a real server answers them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "updater/support/call_harness.h"
#include "updater/support/download_files.h"
#include "updater/support/nginx_server.h"
#include "updater/updater.h"

namespace orvanel::updater {
namespace {

using framework::Json;
using testing::CallResult;
using testing::read_file;
using testing::sha256_of;
using testing::sha256_of_file;
using testing::write_file;

// 3 MiB plus 17 bytes, 3145745 in all: not a whole number of KiB, and large enough for many
// whole-percent progress steps.
constexpr std::size_t kFileSize = 3 * 1024 * 1024 + 17;

// nginx serves m_root, and downloads go into m_work. SetUp writes the source file before nginx
// starts. The ASSERT stops a test whose server failed to start.
class NginxDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(m_root.path());
    m_source = testing::pattern_bytes(kFileSize);
    write_file(m_root / "app.dmg", m_source);
    std::string error;
    m_nginx = testing::NginxServer::start(m_root.path(), error);
    ASSERT_TRUE(m_nginx) << error;
  }

  std::string url() const { return m_nginx->url("/app.dmg"); }
  // The cache subdirectory does not exist until a test creates it, so a plain download must create
  // it itself.
  std::string dest() const { return m_work / "cache/app.dmg"; }
  std::string part() const { return dest() + ".part"; }

  // The hook sees each event as it is sent. That lets a test inspect the disk while the transfer
  // is still running.
  CallResult download(const std::string& url, const std::string& dest,
                      const testing::MessageHook& hook = {}) {
    Json args = {{"url", url}, {"destPath", dest}, {"onEvent", testing::channel_ref()}};
    return testing::run_command([](framework::Invoke& call) { return download_apk(call); },
                                "download_apk", args, hook);
  }

  // inspect_apk_download takes no onEvent channel, so no events are expected from it.
  CallResult inspect(const std::string& url, const std::string& dest) {
    Json args = {{"url", url}, {"destPath", dest}};
    return testing::run_command([](framework::Invoke& call) { return inspect_apk_download(call); },
                                "inspect_apk_download", args);
  }

  void put_partial(std::size_t bytes) {
    std::filesystem::create_directories(m_work / "cache");
    write_file(part(), m_source.substr(0, bytes));
  }

  // Requests nginx logged since the fixture started, after waiting for `count`.
  std::vector<std::string> requests(std::size_t count) { return m_nginx->access_log(count); }

  testing::TempDir m_root;
  testing::TempDir m_work;
  std::string m_source;
  std::unique_ptr<testing::NginxServer> m_nginx;
};

// Whole percents strictly rise, each value is downloaded / total * 100, and the
// last report of a complete transfer is 100.0.
void expect_progress_rule(const CallResult& result, std::uint64_t start, std::uint64_t total) {
  // The first whole percent to beat is the resumed offset's. For example, 1437605 of 3145745 bytes
  // is 45.69…%, giving 45, so the first progress must reach 46. With no progress events at all,
  // the final checks require the start to already equal the total.
  std::int64_t last_whole = static_cast<std::int64_t>(static_cast<double>(start) / total * 100.0);
  std::uint64_t last_downloaded = start;
  for (const auto& event : result.events) {
    if (event["event"] != "progress") continue;
    const auto& data = event["data"];
    auto downloaded = data["downloaded"].get<std::uint64_t>();
    EXPECT_EQ(data["total"].get<std::uint64_t>(), total);
    // Exact floating-point equality holds only if the percentage is computed as downloaded / total
    // * 100 in this same order.
    EXPECT_EQ(data["percentage"].get<double>(), static_cast<double>(downloaded) / total * 100.0);
    auto whole = static_cast<std::int64_t>(data["percentage"].get<double>());
    EXPECT_GT(whole, last_whole);
    EXPECT_GT(downloaded, last_downloaded);
    last_whole = whole;
    last_downloaded = downloaded;
  }
  EXPECT_EQ(last_downloaded, total);
  EXPECT_EQ(last_whole, 100);
}

TEST_F(NginxDownloadTest, FreshDownloadStreamsIntoThePartialFileAndRenamesIt) {
  bool partial_seen_growing = false;
  // The partial file must exist at some progress event before the last byte. That shows the body
  // streams into it rather than being written in one go.
  auto result = download(url(), dest(), [&](const Json& event) {
    if (event["event"] == "progress" && event["data"]["downloaded"] < kFileSize)
      partial_seen_growing = partial_seen_growing || path_exists(part());
  });

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), dest());
  ASSERT_TRUE(testing::is_started_progress_then(result.kinds(), "finished"));
  EXPECT_EQ(result.message_texts.front(), R"({"event":"started","data":{"url":")" + url() +
                                              R"(","contentLength":)" + std::to_string(kFileSize) +
                                              R"(,"downloaded":0,"resumable":false}})");
  EXPECT_EQ(result.message_texts.back(),
            R"({"event":"finished","data":{"path":")" + dest() + R"("}})");
  // Leaving out started and finished, at most 100 progress events remain, one for each whole
  // percent at most.
  EXPECT_LE(result.events.size() - 2, 100u);
  expect_progress_rule(result, 0, kFileSize);
  EXPECT_NE(result.message_texts[result.message_texts.size() - 2].find(R"("percentage":100.0})"),
            std::string::npos);
  EXPECT_TRUE(partial_seen_growing);

  EXPECT_EQ(sha256_of_file(dest()), sha256_of(m_source));
  EXPECT_FALSE(path_exists(part()));
  EXPECT_EQ(requests(2),
            (std::vector<std::string>{R"(HEAD /app.dmg "-" 200)", R"(GET /app.dmg "-" 200)"}));
}

TEST_F(NginxDownloadTest, ResumesAPartialFileWithAnOpenRange) {
  // 3145745 * 457 / 1000 = 1437605 bytes in integer arithmetic.
  const std::size_t have = kFileSize * 457 / 1000;  // 45.7 %
  put_partial(have);

  auto result = download(url(), dest());

  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(testing::is_started_progress_then(result.kinds(), "finished"));
  EXPECT_EQ(result.events[0]["data"], Json({{"url", url()},
                                            {"contentLength", kFileSize},
                                            {"downloaded", have},
                                            {"resumable", true}}));
  const auto& first = result.events[1]["data"];
  EXPECT_GE(first["percentage"].get<double>(), 46.0) << "45 % was already on disk";
  expect_progress_rule(result, have, kFileSize);
  EXPECT_EQ(sha256_of_file(dest()), sha256_of(m_source));
  // nginx logs the open range "bytes=1437605-" and answers 206.
  EXPECT_EQ(requests(2)[1], "GET /app.dmg \"bytes=" + std::to_string(have) + "-\" 206");
}

// A destination the size of the probed file counts as complete. The call sends started with
// downloaded equal to contentLength, then finished, and makes no GET. The stale partial file is
// not touched.
TEST_F(NginxDownloadTest, CompleteDestinationFinishesWithoutARequest) {
  std::filesystem::create_directories(m_work / "cache");
  write_file(dest(), m_source);
  write_file(part(), "stale");

  auto result = download(url(), dest());

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.message_texts,
            (std::vector<std::string>{
                R"({"event":"started","data":{"url":")" + url() + R"(","contentLength":)" +
                    std::to_string(kFileSize) + R"(,"downloaded":)" + std::to_string(kFileSize) +
                    R"(,"resumable":true}})",
                R"({"event":"finished","data":{"path":")" + dest() + R"("}})"}));
  EXPECT_EQ(read_file(part()), "stale") << "a partial file beside a complete one is left alone";
  EXPECT_EQ(requests(1), std::vector<std::string>{R"(HEAD /app.dmg "-" 200)"});
}

// The older destination must still be on disk at every progress event. It is replaced only when
// the finished partial file takes its place.
TEST_F(NginxDownloadTest, DestinationOfAnotherSizeIsReplacedOnlyAtTheEnd) {
  std::filesystem::create_directories(m_work / "cache");
  write_file(dest(), "older installer");
  std::vector<bool> older_present_at_progress;
  auto result = download(url(), dest(), [&](const Json& event) {
    if (event["event"] == "progress")
      older_present_at_progress.push_back(read_file(dest()) == "older installer");
  });

  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_FALSE(older_present_at_progress.empty());
  for (bool present : older_present_at_progress) EXPECT_TRUE(present);
  EXPECT_EQ(sha256_of_file(dest()), sha256_of(m_source));
  EXPECT_FALSE(path_exists(part()));
}

TEST_F(NginxDownloadTest, PartialFileAtOrBeyondTheRemoteSizeIsFinalisedOn416) {
  for (std::size_t extra : {std::size_t{0}, std::size_t{100}}) {
    SCOPED_TRACE(extra);
    // The previous iteration leaves a complete destination, which would finish without a GET.
    // Removing the directory makes each iteration reach the 416.
    std::filesystem::remove_all(m_work / "cache");
    put_partial(kFileSize);
    if (extra > 0) {
      std::string bytes = m_source + std::string(extra, 'x');
      write_file(part(), bytes);
    }
    // With extra = 100 the digest covers the source plus 100 'x' bytes, so the finalised file must
    // keep the surplus as well.
    const std::string expected_digest = sha256_of_file(part());

    auto result = download(url(), dest());

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.kinds(), (std::vector<std::string>{"started", "finished"}));
    EXPECT_EQ(result.events[0]["data"], Json({{"url", url()},
                                              {"contentLength", kFileSize},
                                              {"downloaded", kFileSize},
                                              {"resumable", true}}));
    EXPECT_EQ(sha256_of_file(dest()), expected_digest) << "every byte of the partial file is kept";
    EXPECT_FALSE(path_exists(part()));
  }
  // Two iterations of HEAD and GET give four log lines. The second line is the first iteration's
  // GET from byte 3145745, which nginx refuses with 416. Because the probe gave the size, that 416
  // finalises the file instead of failing.
  auto log = requests(4);
  EXPECT_EQ(log[1], "GET /app.dmg \"bytes=" + std::to_string(kFileSize) + "-\" 416");
}

// A 404 on the probe produces one error event and no started. The missing directories of the
// destination are not created.
TEST_F(NginxDownloadTest, NotFoundSendsOneErrorEventAndCreatesNothing) {
  const std::string missing_dir_dest = m_work / "new/dir/app.dmg";
  auto result = download(m_nginx->url("/missing.dmg"), missing_dir_dest);

  EXPECT_EQ(result.error(), "HTTP error: 404 Not Found");
  EXPECT_EQ(
      result.message_texts,
      std::vector<std::string>{R"({"event":"error","data":{"message":"HTTP 404 Not Found"}})"});
  EXPECT_FALSE(path_exists(m_work / "new"));
}

TEST_F(NginxDownloadTest, MissingDirectoriesAreCreatedAndAnEmptyPartialFileAsksForNoRange) {
  const std::string deep = m_work / "a/b/c/app.dmg";
  auto first = download(url(), deep);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(sha256_of_file(deep), sha256_of(m_source));

  std::filesystem::remove(deep);
  // An empty partial file counts as nothing to resume: started reports resumable false, and the
  // fourth logged request, the second GET, carries no Range.
  write_file(deep + ".part", "");
  auto second = download(url(), deep);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.events[0]["data"]["resumable"], false);
  EXPECT_EQ(sha256_of_file(deep), sha256_of(m_source));
  EXPECT_EQ(requests(4)[3], R"(GET /app.dmg "-" 200)");
}

// When the probe fails but a destination exists, its size of 10 bytes becomes both total and
// downloaded. The call finishes without downloading, and inspect reports it as completed.
TEST_F(NginxDownloadTest, FailedProbeWithADestinationTrustsTheDestination) {
  std::filesystem::create_directories(m_work / "cache");
  write_file(dest(), "some bytes");
  const std::string unreachable = m_nginx->url("/missing.dmg");

  auto result = download(unreachable, dest());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(
      result.events[0]["data"],
      Json({{"url", unreachable}, {"contentLength", 10}, {"downloaded", 10}, {"resumable", true}}));
  EXPECT_EQ(result.kinds(), (std::vector<std::string>{"started", "finished"}));

  auto state = inspect(unreachable, dest());
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state.response.json_text,
            R"({"status":"completed","downloadedBytes":10,"totalBytes":10,"savedPath":")" + dest() +
                R"(","resumable":true})");
}

// The status is idle with no files, paused with a partial file, and completed once a destination
// exists. totalBytes comes from the probe and is 0 when the probe fails. savedPath points to
// whichever file is reported.
TEST_F(NginxDownloadTest, InspectReportsIdlePausedAndCompleted) {
  const std::string size = std::to_string(kFileSize);
  auto idle = inspect(url(), dest());
  EXPECT_EQ(idle.response.json_text, R"({"status":"idle","downloadedBytes":0,"totalBytes":)" +
                                         size + R"(,"savedPath":null,"resumable":true})");

  auto idle_unknown = inspect(m_nginx->url("/missing.dmg"), dest());
  EXPECT_EQ(
      idle_unknown.response.json_text,
      R"({"status":"idle","downloadedBytes":0,"totalBytes":0,"savedPath":null,"resumable":true})");

  put_partial(1234);
  auto paused = inspect(url(), dest());
  EXPECT_EQ(paused.response.json_text,
            R"({"status":"paused","downloadedBytes":1234,"totalBytes":)" + size +
                R"(,"savedPath":")" + part() + R"(","resumable":true})");

  // Any size counts as completed, and the partial file beside it is not reported.
  write_file(dest(), "tiny");
  auto completed = inspect(url(), dest());
  EXPECT_EQ(completed.response.json_text,
            R"({"status":"completed","downloadedBytes":4,"totalBytes":)" + size +
                R"(,"savedPath":")" + dest() + R"(","resumable":true})");
  // Inspecting leaves the 1234-byte partial file as it was.
  EXPECT_EQ(read_file(part()).size(), 1234u);
}

TEST_F(NginxDownloadTest, DestinationThatCannotBeRemovedKeepsTheWholePartialFile) {
  // A directory in the destination's place: unlink refuses it.
  std::filesystem::create_directories(dest());
  auto result = download(url(), dest());

  // The body is fully downloaded before the rename step fails. The error carries the OS error
  // number, and the partial file keeps the whole source.
  EXPECT_TRUE(result.error().starts_with("Remove existing file failed: ")) << result.error();
  EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
  EXPECT_TRUE(testing::is_started_progress_then(result.kinds(), ""));
  EXPECT_EQ(sha256_of_file(part()), sha256_of(m_source));
  EXPECT_TRUE(std::filesystem::is_directory(dest()));
}

// Each block makes a different file step fail. Blocks that use the shared partial path remove it
// afterwards so the next block starts clean.
TEST_F(NginxDownloadTest, FileFailuresAfterStartedKeepTheirEventOrder) {
  std::filesystem::create_directories(m_work / "cache");
  {
    SCOPED_TRACE("write failure: the partial file is /dev/full");
    // Writes to /dev/full fail with ENOSPC, so the error comes after started, on the first write
    // of the body.
    std::filesystem::create_symlink("/dev/full", part());
    auto result = download(url(), dest());
    EXPECT_EQ(result.error(), "Write file error: No space left on device (os error 28)");
    EXPECT_EQ(result.kinds(), std::vector<std::string>{"started"});
    std::filesystem::remove(part());
  }
  {
    SCOPED_TRACE("append failure: the partial file is a directory");
    std::filesystem::create_directories(part());
    auto result = download(url(), dest());
    EXPECT_EQ(result.error(), "Open partial file failed: Is a directory (os error 21)");
    EXPECT_EQ(result.kinds(), std::vector<std::string>{"started"});
    // started has already reported resumable true, from the entry at the partial path, before
    // opening it for append fails.
    EXPECT_EQ(result.events[0]["data"]["resumable"], true);
    std::filesystem::remove(part());
  }
  {
    SCOPED_TRACE("create failure: the partial file's name is too long");
    // 252 characters fit in a file name, but adding ".part" makes 257, past the 255-byte limit.
    // Only creating the partial file fails.
    const std::string long_dest = m_work / ("cache/" + std::string(252, 'a'));
    auto result = download(url(), long_dest);
    EXPECT_EQ(result.error(), "Create file failed: File name too long (os error 36)");
    EXPECT_EQ(result.kinds(), std::vector<std::string>{"started"});
  }
  {
    SCOPED_TRACE("directory failure: a file stands where a directory must go");
    write_file(m_work / "blocker", "");
    auto result = download(url(), m_work / "blocker/sub/app.dmg");
    EXPECT_TRUE(result.error().starts_with("Create directory failed: ")) << result.error();
    // No event at all: creating the destination's directories happens before started.
    EXPECT_TRUE(result.events.empty());
  }
}

}  // namespace
}  // namespace orvanel::updater
