// A second start of the client brings the running window forward, out of
// the minimised state and focused, with or without a deep link. The state is
// read from the GTK window under a real window manager.
#include "desktop_client.h"

namespace orvanel::testing {
namespace {

TEST_F(DesktopClient, ASecondStartPresentsTheRunningWindow) {
  // Minimising needs a window manager; one that is already there serves too.
  SpawnedProgram window_manager({"openbox", "--sm-disable"});
  auto client = start({"--scenario=presence"});
  ASSERT_TRUE(await_report(*client, "presented_with_url"));
  expect_passed({"window_manager", "presented_without_url", "presented_with_url"});
  EXPECT_TRUE(exits_cleanly(*client));
}

}  // namespace
}  // namespace orvanel::testing
