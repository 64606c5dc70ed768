// The client in a real window (Xvfb in CI): its pages load through the
// application scheme under their policy and run their checks through the bridge.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "support/report_line.h"
#include "support/spawned_program.h"
#include "support/static_file_server.h"
#include "support/temp_files.h"

namespace orvanel {
namespace {

using testing::SpawnedProgram;
using Clock = std::chrono::steady_clock;

TEST(EndToEnd, PagesLoadAndCommandsRoundTripThroughTheRealBridge) {
  testing::StaticFileServer server(E2E_REMOTE_DIR);
  ASSERT_TRUE(server.base_url()) << "the remote site did not start";
  std::string remote_url = *server.base_url() + "remote.html";

  const auto home = testing::isolate_user_folders("orvanel-e2e");
  SpawnedProgram client({E2E_HOST_PATH, remote_url});
  ASSERT_TRUE(client.started());
  auto reports = testing::collect_reports(client, "E2E", Clock::now() + std::chrono::seconds(120));
  testing::expect_all_ok(
      reports, {"inline_scripts", "csp_enforced", "subpath_fetch", "json_roundtrip", "error_string",
                "raw_bytes", "channel_order", "event", "native_commands", "app_identity",
                "tokenless_call_is_remote", "deep_link_from_second_start", "fallback_to_start_page",
                "mobile_plugin_not_found", "window_size", "remote_refused"});
  // Closing the window ended the process, cleanly.
  auto status = client.wait_exit(20);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);

  // The framework's own records went through the logging plugin into its file.
  std::string text = testing::read_file(home / "data/com.orvanel.nuvell/logs/Orvanel.log");
  for (const char* line :
       {"[orvanel::manager][DEBUG] Asset `missing/route` not found; fallback to "
        "missing/route.html\n",
        "[orvanel::manager][DEBUG] Asset `missing/route` not found; fallback to "
        "missing/route/index.html\n",
        "[orvanel::manager][DEBUG] Asset `missing/route` not found; fallback to index.html\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
  }
}

}  // namespace
}  // namespace orvanel
