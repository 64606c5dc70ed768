// The process plugin in a real child process: exit ends it with the page's
// code after flushing its output; restart replaces it by a new start of the
// same executable and arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>

#include "support/spawned_program.h"

namespace orvanel::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> read_all(SpawnedProgram& child) {
  std::vector<std::string> lines;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (auto line = child.read_line(deadline)) lines.push_back(*line);
  return lines;
}

TEST(ProcessPlugin, ExitEndsTheProcessWithThePagesCode) {
  struct Case {
    const char* code;
    int status;
  };
  for (const Case& c : {Case{"7", 7}, Case{"0", 0}, Case{"null", 0}}) {
    SpawnedProgram child({PROCESS_CLIENT_HELPER, "exit", c.code});
    ASSERT_TRUE(child.started());
    auto lines = read_all(child);
    auto status = child.wait_exit(20);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), c.status) << c.code;
    EXPECT_EQ(lines, std::vector<std::string>{"before exit"}) << c.code;
  }
}

TEST(ProcessPlugin, ABadExitCodeIsRejectedAndTheProcessGoesOn) {
  for (const char* code : {"\"3\"", "2.5", "4294967296", "true"}) {
    SpawnedProgram child({PROCESS_CLIENT_HELPER, "exit", code});
    auto lines = read_all(child);
    auto status = child.wait_exit(20);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 100) << code;
    ASSERT_EQ(lines.size(), 2u) << code;
    EXPECT_NE(lines[1].find("exit code must be a whole number"), std::string::npos) << lines[1];
  }
}

TEST(ProcessPlugin, RestartStartsTheSameProgramAgainWithItsArguments) {
  SpawnedProgram child(
      {PROCESS_CLIENT_HELPER, "restart", "orvanel://auth/callback?code=1", "two words"});
  ASSERT_TRUE(child.started());
  auto lines = read_all(child);
  auto status = child.wait_exit(20);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  ASSERT_EQ(lines.size(), 2u);
  std::string args = std::string(" args= ") + PROCESS_CLIENT_HELPER +
                     " restart orvanel://auth/callback?code=1 two words";
  std::string pid = "pid=" + std::to_string(child.pid());
  EXPECT_EQ(lines[0], "start " + pid + " generation=0 leaked=no" + args);
  // The same process, replaced: no descriptor of the old start survives.
  EXPECT_EQ(lines[1], "start " + pid + " generation=1 leaked=no" + args);
}

}  // namespace
}  // namespace orvanel::testing
