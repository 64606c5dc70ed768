// The client in a real window (Xvfb in CI) through reloads and history: what a
// page starts belongs to that page, and a page brought back by Back or
// Forward has the standing of its own URL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

#include "support/report_line.h"
#include "support/spawned_program.h"
#include "support/temp_files.h"

namespace orvanel {
namespace {

using testing::SpawnedProgram;
using Clock = std::chrono::steady_clock;

struct ClientRun {
  std::map<std::string, std::string> reports;  // name -> "ok ..." or "FAIL ..."
  std::optional<int> status;
};

// Starts the loopback server and the client on `start_page`, and collects the
// pages' reports until the client ends.
ClientRun run_client(const std::string& start_page) {
  SpawnedProgram server({"python3", "-u", E2E_LIFETIME_SERVER});
  EXPECT_TRUE(server.started());
  auto banner = server.read_line(Clock::now() + std::chrono::seconds(20));
  std::smatch port;
  if (!banner || !std::regex_search(*banner, port, std::regex("port (\\d+)"))) {
    ADD_FAILURE() << "the server did not start: " << banner.value_or("");
    return {};
  }
  std::string remote_url = "http://127.0.0.1:" + port[1].str() + "/remote-history.html";

  ::setenv("E2E_START_PAGE", start_page.c_str(), 1);
  SpawnedProgram client({E2E_HOST_PATH, remote_url});
  ::unsetenv("E2E_START_PAGE");
  EXPECT_TRUE(client.started());
  ClientRun run;
  auto deadline = Clock::now() + std::chrono::seconds(150);
  while (auto line = client.read_line(deadline)) {
    auto report = testing::parse_report_line(*line, "E2E");
    if (!report) continue;
    const std::string& name = report->name;
    EXPECT_FALSE(run.reports.contains(name)) << "reported twice: " << name;
    run.reports[name] = report->outcome;
  }
  run.status = client.wait_exit(20);
  return run;
}

void expect_reports(const ClientRun& run, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto found = run.reports.find(name);
    ASSERT_NE(found, run.reports.end()) << "no report";
    EXPECT_TRUE(found->second.starts_with("ok")) << found->second;
  }
  for (const auto& [name, outcome] : run.reports)
    EXPECT_TRUE(outcome.starts_with("ok")) << name << ": " << outcome;
  ASSERT_TRUE(run.status) << "the client did not end";
  EXPECT_TRUE(WIFEXITED(*run.status));
  EXPECT_EQ(WEXITSTATUS(*run.status), 0);
}

TEST(PageLifetime, ReloadsDropWhatTheGoneDocumentsStartedAndTheirTasksRunOn) {
  const auto home = testing::isolate_user_folders("orvanel-lifetime");
  ClientRun run = run_client("lifetime.html");
  expect_reports(
      run, {"lifetime_phase0", "lifetime_phase1", "lifetime_phase2", "lifetime_phase3",
            "lifetime_phase4", "lifetime_fetch_after_reloads", "lifetime_deep_link_once",
            "lifetime_event_once", "lifetime_download_completed", "lifetime_no_foreign_messages"});

  // The download started by the first document, gone five reloads ago, is
  // whole on disk.
  std::string file = testing::read_file(home / "home/lifetime.bin");
  ASSERT_EQ(file.size(), 2u * 1024 * 1024);
  for (std::size_t i = 0; i < file.size(); ++i)
    ASSERT_EQ(static_cast<unsigned char>(file[i]), (i * 7 + 3) & 0xFF) << "byte " << i;
}

TEST(PageLifetime, BackAndForwardKeepApplicationPagesWorkingAndRemotePagesRemote) {
  const auto home = testing::isolate_user_folders("orvanel-history");
  ClientRun run = run_client("hist-a.html");
  expect_reports(run, {"history_a_first", "history_b_by_link", "history_a_by_script_back",
                       "history_b_by_script_forward", "history_a_by_webview_back",
                       "history_b_by_webview_forward", "history_remote_first",
                       "history_b_back_from_remote", "history_remote_by_webview_forward"});
}

}  // namespace
}  // namespace orvanel
