// The client leaves no process behind: a restart ends its speech and collects
// the old web engine processes, and closing the window ends its speech. This
// test adopts what the client leaves (a child subreaper), so a process that
// outlives it shows up here.
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>

#include "desktop_client.h"

namespace orvanel::testing {
namespace {

// Polls up to `seconds` for `done`.
template <typename Probe>
bool eventually(Probe done, int seconds = 15) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    usleep(50000);
  }
  return true;
}

std::string describe(const std::vector<ProcessInfo>& processes) {
  std::string text;
  for (const auto& process : processes)
    text += std::to_string(process.pid) + " " + process.name + " " + process.state + "\n";
  return text;
}

pid_t speech_pid(const std::string& detail, std::size_t index) {
  auto pids = nlohmann::json::parse(detail);
  return std::stoi(pids.at(index).get<std::string>());
}

TEST_F(DesktopClient, NoChildProcessOrZombieOutlivesARestartOrTheClose) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto client = start({"--scenario=children"});
  pid_t pid = client->pid();

  ASSERT_TRUE(await_report(*client, "speaking"));
  expect_passed({"speaking"});
  std::vector<ProcessInfo> before = children_of(pid);
  ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](const auto& c) {
    return c.name == "sleep";
  })) << describe(before);

  set_flag("restart");
  ASSERT_TRUE(await_report(*client, "restarted"));
  // The same process, replaced: none of the old children is left, not even
  // as a zombie.
  EXPECT_TRUE(eventually([&] {
    auto now = children_of(pid);
    return std::none_of(now.begin(), now.end(), [&](const ProcessInfo& child) {
      return child.state == 'Z' ||
             std::any_of(before.begin(), before.end(),
                         [&](const ProcessInfo& old) { return old.pid == child.pid; });
    });
  })) << "before:\n"
      << describe(before) << "now:\n"
      << describe(children_of(pid));
  EXPECT_FALSE(process_exists(speech_pid(report("speaking").detail, 0)));

  ASSERT_TRUE(await_report(*client, "speaking_again"));
  expect_passed({"speaking_again"});
  set_flag("close");
  ASSERT_TRUE(exits_cleanly(*client));

  // Whatever the client left came to this process: it all ends.
  // (Only the test's own display server stays.)
  auto left = [this] {
    auto children = children_of(::getpid());
    std::erase_if(children,
                  [this](const ProcessInfo& child) { return child.pid == display_pid(); });
    return children;
  };
  EXPECT_TRUE(eventually([&] {
    // Reaps what ended, but never the display server.
    for (const auto& child : left())
      if (child.state == 'Z') ::waitpid(child.pid, nullptr, WNOHANG);
    return left().empty();
  })) << describe(left());
  auto speeches = nlohmann::json::parse(report("speaking_again").detail);
  for (const auto& speech : speeches)
    EXPECT_FALSE(process_exists(std::stoi(speech.get<std::string>())));
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace orvanel::testing
