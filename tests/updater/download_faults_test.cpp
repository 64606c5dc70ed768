// download_apk against a server of the tests' own for answers a real server
// won't give: missing lengths, ignored or wrong ranges, cut and slow bodies,
// redirects; and the bridge's argument errors.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/http_test_server.h"
#include "updater/support/call_harness.h"
#include "updater/support/download_files.h"
#include "updater/updater.h"

namespace orvanel::updater {
namespace {

using framework::Json;
using orvanel::testing::Faults;
using orvanel::testing::HttpExchange;
using orvanel::testing::HttpTestServer;
using orvanel::testing::serve_file;
using testing::CallResult;
using testing::read_file;
using testing::sha256_of;
using testing::sha256_of_file;
using testing::write_file;

// 200 KiB, or 204800 bytes: large enough that the 70000-byte cut and the 90000-byte stall below
// fall mid-body, and that 50 KiB pieces split the body into four.
constexpr std::size_t kSize = 200 * 1024;

// Each test gets a fresh temporary directory and the same kSize source bytes, and judges the
// result by comparing the destination's SHA-256 with the digest of m_source.
class FaultServerTest : public ::testing::Test {
 protected:
  FaultServerTest() : m_source(testing::pattern_bytes(kSize, 9)) {}

  // The options are captured by value, so each call runs download_apk with its own copy. Most
  // tests leave them at their defaults. The harness gathers the emitted events, their raw message
  // texts and the call's error.
  CallResult download(const std::string& url, UpdaterOptions options = {}) {
    Json args = {{"url", url}, {"destPath", dest()}, {"onEvent", testing::channel_ref()}};
    return testing::run_command(
        [options](framework::Invoke& call) { return download_apk(call, options); }, "download_apk",
        args);
  }

  std::string dest() const { return m_dir / "app.dmg"; }
  // The tests expect download_apk to write into this ".part" file beside the destination and to
  // rename it only when the body is complete.
  std::string part() const { return dest() + ".part"; }

  // Serves the file with `faults` while `faulty` is set, correctly afterwards.
  HttpTestServer::Handler handler(Faults faults,
                                  std::shared_ptr<std::atomic<bool>> faulty = nullptr) {
    // With a null flag the faults apply for the whole life of the server. The shared atomic lets a
    // test switch to correct answers after the server is built, while the server's handler reads
    // the flag on each request.
    return [this, faults, faulty](HttpExchange& exchange) {
      if (faulty && !faulty->load()) return serve_file(exchange, m_source);
      serve_file(exchange, m_source, faults);
    };
  }

  testing::TempDir m_dir;
  std::string m_source;
};

// With no length from the probe or the GET, started reports contentLength 0 and resumable false. A
// body arriving in several pieces still yields exactly one progress event, with total 0.
TEST_F(FaultServerTest, NoLengthAnywhereGivesATotalOfZeroAndOneProgress) {
  Faults faults;
  faults.length_on_head = false;
  faults.length_on_get = false;
  // 204800 / 51200 = 4 pieces, so a progress report for each piece would show up as four progress
  // events.
  faults.piece = 50 * 1024;  // several chunks
  HttpTestServer server(handler(faults));

  auto result = download(server.url("/app.dmg"));

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.kinds(), (std::vector<std::string>{"started", "progress", "finished"}));
  EXPECT_EQ(result.events[0]["data"]["contentLength"], 0);
  EXPECT_EQ(result.events[0]["data"]["resumable"], false);
  // The raw text is checked, not the Json value, so the percentage must be written as the float
  // 0.0.
  EXPECT_NE(result.message_texts[1].find(R"("total":0,"percentage":0.0})"), std::string::npos)
      << result.message_texts[1];
  EXPECT_EQ(sha256_of_file(dest()), sha256_of(m_source));
}

// The server answers the ranged GET with the whole body. The 1000 bytes on disk must then be
// dropped rather than kept in front, so started reports downloaded 0 and resumable false.
TEST_F(FaultServerTest, IgnoredRangeRestartsFromZero) {
  write_file(part(), m_source.substr(0, 1000));
  Faults faults;
  faults.honour_range = false;
  HttpTestServer server(handler(faults));

  auto result = download(server.url("/app.dmg"));

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.events[0]["data"], Json({{"url", server.url("/app.dmg")},
                                            {"contentLength", kSize},
                                            {"downloaded", 0},
                                            {"resumable", false}}));
  EXPECT_EQ(sha256_of_file(dest()), sha256_of(m_source))
      << "the earlier bytes are not kept in front";
  // The first request is the HEAD probe. The second is the GET, which still asks for the range
  // after the 1000 bytes on disk.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Range"), "bytes=1000-");
}

// A 206 answer's total comes from Content-Range when it states one. With a "*" total it is the
// offset plus the GET's Content-Length, for example 102400 + 102400 = 204800. Without that length
// it is the probe's size, and with neither it is 0.
TEST_F(FaultServerTest, PartialAnswerTotalComesFromContentRangeOrFallsBack) {
  struct Case {
    const char* name;
    bool star_total;
    bool length_on_head;
    bool length_on_get;
    std::uint64_t expected_total;
  };
  const std::uint64_t have = 100 * 1024;
  const Case cases[] = {
      {"stated total", false, true, true, kSize},
      {"star total: offset plus declared length", true, false, true, have + (kSize - have)},
      {"star total, no length: the probed size", true, true, false, kSize},
      {"star total, no length, no probe: zero", true, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A previous case leaves a finished destination behind. It is removed so each case starts from
    // the 100 KiB partial file alone.
    std::filesystem::remove(dest());
    write_file(part(), m_source.substr(0, have));
    Faults faults;
    faults.star_total = c.star_total;
    faults.length_on_head = c.length_on_head;
    faults.length_on_get = c.length_on_get;
    // Each case builds its own server, so neither faults nor logged requests carry over between
    // cases.
    HttpTestServer server(handler(faults));

    auto result = download(server.url("/app.dmg"));

    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_TRUE(testing::is_started_progress_then(result.kinds(), "finished"));
    EXPECT_EQ(result.events[0]["data"]["contentLength"], c.expected_total);
    EXPECT_EQ(result.events[0]["data"]["downloaded"], have);
    // Every case resumes the 100 KiB on disk, whatever total it reports.
    EXPECT_EQ(result.events[0]["data"]["resumable"], true);
    EXPECT_EQ(result.events[1]["data"]["total"], c.expected_total);
    EXPECT_EQ(sha256_of_file(dest()), sha256_of(m_source));
  }
}

// A 206 that starts at the requested offset continues the partial file, and one at byte 0 replaces
// it. Any other start is refused. So is a 206 without a usable Content-Range when a range was
// asked for. With nothing on disk no range is asked for, and such an answer counts as the whole
// file.
TEST_F(FaultServerTest, PartialAnswerContinuesTheFileOrStartsOverElseIsRefused) {
  const std::string have = m_source.substr(0, 5000);
  auto claiming = [](std::uint64_t start) {
    Faults faults;
    faults.claimed_start = start;
    return faults;
  };
  Faults no_range;
  no_range.partial_without_range = true;
  struct Case {
    const char* name;
    bool partial_on_disk;
    Faults faults;
    std::string refusal;  // empty: the whole file arrives from byte 0
  };
  const Case cases[] = {
      {"a start that is neither the offset nor 0", true, claiming(4000),
       "Request failed: the server sent a partial answer starting at byte 4000 for a request "
       "from byte 5000"},
      {"no Content-Range for a range request", true, no_range,
       "Request failed: the server sent a partial answer without a usable Content-Range for a "
       "request from byte 5000"},
      {"a start at byte 0 restarts the partial file", true, claiming(0), ""},
      {"no Content-Range and nothing on disk", false, no_range, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dest());
    std::filesystem::remove(part());
    if (c.partial_on_disk) write_file(part(), have);
    HttpTestServer server(handler(c.faults));

    auto result = download(server.url("/app.dmg"));

    // On a refusal, not even started is emitted. The 5000-byte partial file stays byte-for-byte
    // the same, and no destination appears.
    if (!c.refusal.empty()) {
      EXPECT_EQ(result.error(), c.refusal);
      EXPECT_TRUE(result.events.empty());
      EXPECT_EQ(read_file(part()), have) << "nothing is written before the refusal";
      EXPECT_FALSE(path_exists(dest()));
      // This skips the success checks, which apply only to the rows that download the whole file
      // from byte 0.
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_TRUE(testing::is_started_progress_then(result.kinds(), "finished"));
    EXPECT_EQ(result.events[0]["data"]["contentLength"], kSize);
    // Both accepted rows begin at byte 0, so started reports nothing downloaded and no resumption.
    EXPECT_EQ(result.events[0]["data"]["downloaded"], 0);
    EXPECT_EQ(result.events[0]["data"]["resumable"], false);
    EXPECT_EQ(sha256_of_file(dest()), sha256_of(m_source));
    EXPECT_FALSE(path_exists(part()));
  }
}

TEST_F(FaultServerTest, FoldedFirstHeaderLineAfterTheProbeIsARequestFailure) {
  // The probe runs first, so the download's answer is the client's second.
  const std::string have = m_source.substr(0, 5000);
  write_file(part(), have);
  Faults faults;
  faults.folded_first_line_on_get = true;
  HttpTestServer server(handler(faults));

  // Each attempt makes two requests, the probe and the GET, so four attempts give the eight
  // requests counted after the loop. Repeating the attempt shows the failure leaves the same
  // partial file for the next try.
  for (int attempt = 0; attempt < 4; ++attempt) {
    SCOPED_TRACE(attempt);
    auto result = download(server.url("/app.dmg"));

    EXPECT_TRUE(result.error().starts_with("Request failed: ")) << result.error();
    EXPECT_TRUE(result.events.empty());
    EXPECT_EQ(read_file(part()), have);
    EXPECT_FALSE(path_exists(dest()));
  }
  EXPECT_EQ(server.requests().size(), 8u);
}

TEST_F(FaultServerTest, TheHeadEndsOnlyAtTheEmptyLine) {
  // A line of whitespace is a fold of the line before it, not the end of
  // the head: the fields after it still count.
  // The probe learns no size, so the total can only come from the answer.
  HttpTestServer server([this](HttpExchange& exchange) {
    if (exchange.request().method == "HEAD") {
      exchange.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      return;
    }
    // The " \r\n" line sits between X-Note and Content-Length. If it ended the head,
    // Content-Length would become body bytes, and the total could not be kSize.
    exchange.send("HTTP/1.1 200 OK\r\nConnection: close\r\nX-Note: a\r\n \r\nContent-Length: " +
                  std::to_string(kSize) + "\r\n\r\n" + m_source);
  });
  auto result = download(server.url("/app.dmg"));

  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(testing::is_started_progress_then(result.kinds(), "finished"));
  EXPECT_EQ(result.events[0]["data"]["contentLength"], kSize);
  EXPECT_EQ(result.events[1]["data"]["total"], kSize);
  EXPECT_EQ(sha256_of_file(dest()), sha256_of(m_source));
}

// A body that is cut or stalls past the time-out fails with a stream read error. The partial file
// then holds exactly the bytes sent before the fault. A second call against a now correct server
// resumes from that offset and completes the file.
TEST_F(FaultServerTest, InterruptedBodyKeepsExactlyTheReceivedBytesAndResumes) {
  struct Case {
    const char* name;
    Faults faults;
    std::chrono::milliseconds timeout;
    const char* error_part;
  };
  Faults cut;
  cut.cut_after = 70000;
  Faults slow;
  slow.stall_after = 90000;
  slow.stall = std::chrono::milliseconds(3000);
  const Case cases[] = {
      {"connection cut mid-body", cut, std::chrono::seconds(30), ""},
      {"body slower than the time-out", slow, std::chrono::milliseconds(400), "Timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dest());
    std::filesystem::remove(part());
    auto faulty = std::make_shared<std::atomic<bool>>(true);
    HttpTestServer server(handler(c.faults, faulty));
    UpdaterOptions options;
    // The cut case allows 30 s, so only the cut can end it. The slow case allows 400 ms against a
    // 3000 ms stall after 90000 bytes.
    options.download_timeout = c.timeout;

    auto failed = download(server.url("/app.dmg"), options);

    EXPECT_TRUE(failed.error().starts_with("Stream read error: ")) << failed.error();
    EXPECT_NE(failed.error().find(c.error_part), std::string::npos) << failed.error();
    EXPECT_TRUE(testing::is_started_progress_then(failed.kinds(), ""));
    // Whichever of the two faults the case sets gives the number of bytes that reached the client:
    // 70000 or 90000.
    const std::size_t sent = c.faults.cut_after ? *c.faults.cut_after : *c.faults.stall_after;
    EXPECT_EQ(read_file(part()), m_source.substr(0, sent));
    EXPECT_FALSE(path_exists(dest()));

    // The server now serves correctly, and the resumed call runs with default options.
    faulty->store(false);
    auto resumed = download(server.url("/app.dmg"));
    ASSERT_TRUE(resumed.ok()) << resumed.error();
    EXPECT_EQ(resumed.events[0]["data"]["downloaded"], sent);
    // The last logged request is the resumed GET, which asks for everything after the kept bytes.
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=" + std::to_string(sent) + "-");
    EXPECT_EQ(sha256_of_file(dest()), sha256_of(m_source));
  }
}

// The probe's answer is delayed ten times past the 300 ms time-out. The call therefore fails as a
// request failure before started, and the 10 bytes on disk are untouched.
TEST_F(FaultServerTest, NoAnswerWithinTheTimeOutIsARequestFailure) {
  write_file(part(), m_source.substr(0, 10));
  Faults faults;
  faults.head_delay = std::chrono::milliseconds(3000);
  HttpTestServer server(handler(faults));
  UpdaterOptions options;
  options.download_timeout = std::chrono::milliseconds(300);

  auto result = download(server.url("/app.dmg"), options);

  EXPECT_TRUE(result.error().starts_with("Request failed: Timeout was reached")) << result.error();
  EXPECT_TRUE(result.events.empty());
  EXPECT_EQ(read_file(part()), m_source.substr(0, 10));
}

TEST_F(FaultServerTest, UnacceptedRangeNotSatisfiableIsAnHttpError) {
  // No size from the probe, so a 416 cannot show that the file is complete.
  write_file(part(), m_source + "extra");
  Faults faults;
  faults.length_on_head = false;
  HttpTestServer server(handler(faults));

  auto result = download(server.url("/app.dmg"));

  // The call fails with an HTTP error, and exactly one error event is sent. The oversized partial
  // file is kept as it was.
  EXPECT_EQ(result.error(), "HTTP error: 416 Range Not Satisfiable");
  EXPECT_EQ(result.message_texts,
            std::vector<std::string>{
                R"({"event":"error","data":{"message":"HTTP 416 Range Not Satisfiable"}})"});
  EXPECT_EQ(read_file(part()), m_source + "extra");
}

// The reason phrase in the error comes from the status code itself: 404 becomes "Not Found"
// whatever the server wrote. A code with no known phrase, such as 599, gets "<unknown status
// code>" in both the call's error and the error event.
TEST_F(FaultServerTest, StatusTextIgnoresTheServersPhrase) {
  HttpTestServer server([](HttpExchange& exchange) {
    exchange.send(
        "HTTP/1.1 404 Gone Fishing\r\nConnection: close\r\nContent-Length: 4\r\n\r\nnope");
  });
  auto result = download(server.url("/app.dmg"));
  EXPECT_EQ(result.error(), "HTTP error: 404 Not Found");

  HttpTestServer odd([](HttpExchange& exchange) {
    exchange.send("HTTP/1.1 599 Whatever\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  });
  auto unknown = download(odd.url("/app.dmg"));
  EXPECT_EQ(unknown.error(), "HTTP error: 599 <unknown status code>");
  EXPECT_EQ(unknown.events[0]["data"]["message"], "HTTP 599 <unknown status code>");
}

// The probe and the download each follow the 302. That gives four requests: two to /latest and two
// to /files/app.dmg. The final GET carries the range after the 3000 bytes on disk.
TEST_F(FaultServerTest, RedirectsAreFollowedAndOnlyTheRangeHeaderIsOurs) {
  write_file(part(), m_source.substr(0, 3000));
  HttpTestServer server([this](HttpExchange& exchange) {
    if (exchange.request().target == "/latest") {
      exchange.send(
          "HTTP/1.1 302 Found\r\nLocation: /files/app.dmg\r\nConnection: close\r\n"
          "Content-Length: 5\r\n\r\nmoved");
      return;
    }
    serve_file(exchange, m_source);
  });

  auto result = download(server.url("/latest"));

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.events[0]["data"]["contentLength"], kSize)
      << "the probe follows the redirect too";
  EXPECT_EQ(sha256_of_file(dest()), sha256_of(m_source));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[1].target, "/files/app.dmg");
  EXPECT_EQ(requests[3].header("Range"), "bytes=3000-");
  // Every header of every request must be one of these three, so the updater adds no header but
  // Range.
  for (const auto& request : requests) {
    for (const auto& [name, value] : request.headers) {
      // Host and Accept come from the HTTP client itself.
      EXPECT_TRUE(name == "Host" || name == "Accept" || name == "Range") << name << ": " << value;
    }
  }
}

TEST_F(FaultServerTest, UnreachableOrUnusableUrlsFailBeforeAnyEvent) {
  // A port nothing listens on: take one from a server that is gone.
  std::string closed_url;
  {
    // The server is destroyed at the end of this block, leaving its port closed for the first URL
    // below.
    HttpTestServer gone([](HttpExchange&) {});
    closed_url = gone.url("/app.dmg");
  }
  // An unreachable port, an unparsable string and the file and ftp schemes each fail as a request
  // failure. None of them emits an event or creates a partial file.
  for (const std::string& url :
       {closed_url, std::string("not a url"), std::string("file:///etc/hostname"),
        std::string("ftp://127.0.0.1/app.dmg")}) {
    SCOPED_TRACE(url);
    auto result = download(url);
    EXPECT_TRUE(result.error().starts_with("Request failed: ")) << result.error();
    EXPECT_TRUE(result.events.empty());
    EXPECT_FALSE(path_exists(part()));
  }
}

// Bad arguments to either command fail with the bridge's own texts, before any event, request or
// file. The rows show that url is checked first, then destPath, then onEvent. A bytes payload is
// reported against url, the first key read.
TEST(UpdaterArguments, FailWithTheBridgesTextsBeforeAnyWork) {
  testing::TempDir dir;
  const std::string dest = dir / "app.dmg";
  auto download = [](framework::Invoke& call) { return download_apk(call); };
  auto inspect = [](framework::Invoke& call) { return inspect_apk_download(call); };
  const Json channel = testing::channel_ref();
  struct Case {
    testing::Command command;
    const char* name;
    framework::InvokeBody body;
    std::string error;
  };
  // The port-1 URLs are never contacted, because the argument check fails first.
  const Case cases[] = {
      {download, "download_apk", Json{{"destPath", dest}, {"onEvent", channel}},
       "invalid args `url` for command `download_apk`: command download_apk missing required key "
       "url"},
      {download, "download_apk", Json{{"url", 5}, {"onEvent", channel}},
       "invalid args `url` for command `download_apk`: type must be string, but is number"},
      {download, "download_apk", Json{{"url", "http://127.0.0.1:1/x"}, {"onEvent", channel}},
       "invalid args `destPath` for command `download_apk`: command download_apk missing required "
       "key destPath"},
      {download, "download_apk", Json{{"url", "http://127.0.0.1:1/x"}, {"destPath", dest}},
       "invalid args `onEvent` for command `download_apk`: command download_apk missing required "
       "key onEvent"},
      {download, "download_apk", std::vector<std::uint8_t>{1, 2},
       "invalid args `url` for command `download_apk`: command download_apk expected a value for "
       "key url "
       "but the IPC call used a bytes payload"},
      {inspect, "inspect_apk_download",
       Json{{"url", "http://127.0.0.1:1/x"}, {"destPath", nullptr}},
       "invalid args `destPath` for command `inspect_apk_download`: type must be string, but is "
       "null"},
  };
  for (const auto& c : cases) {
    auto result = testing::run_command(c.command, c.name, c.body);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(result.events.empty());
  }
  // A bad channel reference gets the bridge's text for the "onEvent" key.
  auto bad_channel = testing::run_command(
      download, "download_apk",
      Json{{"url", "http://127.0.0.1:1/x"}, {"destPath", dest}, {"onEvent", 3}});
  // Only the prefix is checked: the rest is the bridge's text for a channel reference that is not
  // valid.
  EXPECT_TRUE(
      bad_channel.error().starts_with("invalid args `onEvent` for command `download_apk`: "))
      << bad_channel.error();
  // None of the failing calls left a partial file or a directory in the temporary directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace orvanel::updater
