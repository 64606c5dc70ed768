// The window, webview, image and file-drop commands in a real window, on an X
// server of the test's own with a window manager (maximizing needs one), so
// that no other window test shares its pointer or its windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/report_line.h"
#include "support/spawned_program.h"
#include "support/temp_files.h"

namespace orvanel {
namespace {

using testing::SpawnedProgram;
using Clock = std::chrono::steady_clock;

TEST(WindowEndToEnd, WindowWebviewImageAndFileDrop) {
  SpawnedProgram xserver(
      {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
  ASSERT_TRUE(xserver.started());
  auto number = xserver.read_line(Clock::now() + std::chrono::seconds(20));
  // Printed once the server accepts clients.
  ASSERT_TRUE(number) << "Xvfb printed no display";
  ::setenv("DISPLAY", (":" + *number).c_str(), 1);
  SpawnedProgram manager({"openbox", "--sm-disable"});
  ASSERT_TRUE(manager.started());
  usleep(800000);

  const auto home = testing::isolate_user_folders("orvanel-window-e2e");
  // Outside every fs scope: the drop must not make it readable.
  const std::filesystem::path dropped = home / "dropped file.txt";
  std::ofstream(dropped) << "dropped content\n";

  SpawnedProgram client({WINDOW_HOST_PATH, dropped.string()});
  ASSERT_TRUE(client.started());
  std::map<std::string, std::string> reports;
  auto deadline = Clock::now() + std::chrono::seconds(150);
  while (auto line = client.read_line(deadline)) {
    auto report = testing::parse_report_line(*line, "WIN");
    if (!report) continue;
    reports[report->name] = report->outcome;
  }

  const char* expected[] = {"getters_agree_at_start", "getters_agree_after_resize",
                            "resized_event",          "getters_agree_after_maximize",
                            "theme_follows_gtk",      "monitors_and_windows",
                            "image_from_bytes",       "file_drop",
                            "drop_widens_no_scope"};
  for (const char* name : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(reports.contains(name)) << "no report";
    EXPECT_TRUE(reports[name].starts_with("ok")) << reports[name];
  }
  auto status = client.wait_exit(20);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
}

}  // namespace
}  // namespace orvanel
