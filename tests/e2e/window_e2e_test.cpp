// The window, webview, image and file-drop commands in a real window, on an X
// server of the test's own with a window manager (maximizing needs one), so
// that no other window test shares its pointer or its windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/private_display.h"
#include "support/report_line.h"
#include "support/spawned_program.h"
#include "support/temp_files.h"

namespace orvanel {
namespace {

using testing::SpawnedProgram;
using Clock = std::chrono::steady_clock;

TEST(WindowEndToEnd, WindowWebviewImageAndFileDrop) {
  testing::PrivateDisplay display(testing::PrivateDisplay::Manager::openbox);
  ASSERT_TRUE(display.started()) << "no display of its own";
  usleep(800000);

  const auto home = testing::isolate_user_folders("orvanel-window-e2e");
  // Outside every fs scope: the drop must not make it readable.
  const std::filesystem::path dropped = home / "dropped file.txt";
  std::ofstream(dropped) << "dropped content\n";

  SpawnedProgram client({WINDOW_HOST_PATH, dropped.string()});
  ASSERT_TRUE(client.started());
  auto reports = testing::collect_reports(client, "WIN", Clock::now() + std::chrono::seconds(150));
  testing::expect_all_ok(
      reports, {"getters_agree_at_start", "getters_agree_after_resize", "resized_event",
                "getters_agree_after_maximize", "theme_follows_gtk", "monitors_and_windows",
                "image_from_bytes", "file_drop", "drop_widens_no_scope"});
  auto status = client.wait_exit(20);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
}

}  // namespace
}  // namespace orvanel
