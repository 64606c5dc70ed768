// What the window shows: followed outside URLs go to the system's opener and
// deep links to the deep-link road while the application page stays; other
// schemes are refused; a lost web process brings the start page back; an
// application page does not load into a frame of an outside page.
#include <set>

#include "desktop_client.h"
#include "support/static_file_server.h"

namespace orvanel::testing {
namespace {

pid_t web_process_of(pid_t client) {
  for (const auto& child : children_of(client))
    if (child.name.starts_with("WebKitWebProces") && child.state != 'Z') return child.pid;
  return 0;
}

TEST_F(DesktopClient, FollowedUrlsLeaveTheApplicationPageInPlace) {
  StaticFileServer server(DESKTOP_REMOTE_DIR);
  ASSERT_TRUE(server.base_url()) << "the remote site did not start";
  std::string remote = *server.base_url();

  auto client = start({"--scenario=navigation", "--remote=" + remote});
  ASSERT_TRUE(await_report(*client, "ready_for_crash"));
  expect_passed({"stays_after_https", "stays_after_mailto", "stays_after_tel",
                 "stays_after_blank_target", "stays_after_window_open", "stays_after_file",
                 "stays_after_ftp", "deep_link_followed", "app_frame_below_app_page"});

  // Each URL reached the opener once; the file and ftp URLs never did (the
  // engine itself stops a file URL before the guard sees it).
  std::multiset<std::string> opened;
  std::istringstream lines(read_file(state() / "opened"));
  for (std::string line; std::getline(lines, line);) opened.insert(line);
  EXPECT_EQ(opened,
            (std::multiset<std::string>{
                "https://orvanel.example/link?x=1", "mailto:help@orvanel.example", "tel:+4930123",
                "https://orvanel.example/blank", "https://orvanel.example/opened"}));

  pid_t web_process = web_process_of(client->pid());
  ASSERT_GT(web_process, 0);
  ASSERT_EQ(::kill(web_process, SIGKILL), 0);
  ASSERT_TRUE(await_report(*client, "app_page_refused_below_remote_page"));
  expect_passed({"reloaded_after_crash", "app_page_refused_below_remote_page"});
  EXPECT_TRUE(exits_cleanly(*client));

  std::string log = log_text();
  for (const std::string& line : std::vector<std::string>{
           "[orvanel::webview][WARN] refused to navigate to ftp://orvanel.example/file from "
           "app://localhost/index.html\n",
           "[orvanel::webview][ERROR] the web process of window main ended (it crashed); loading "
           "the start page "
           "again\n",
           "[orvanel::webview][WARN] refused to load app://localhost/framed.html into a frame of " +
               remote + "frame.html\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
  }
}

}  // namespace
}  // namespace orvanel::testing
