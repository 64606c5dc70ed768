// Start-up, bridge round trips and a 25 MiB reply in the real window. Needs a
// display (run under xvfb-run). Prints one line per figure.
#include <cstdio>
#include <string>

#include "context/permissions/build_permission_tables.h"
#include "support/child_process.h"

using orvanel::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

int main() {
  auto started = Clock::now();
  ChildProcess host({BENCH_HOST_PATH});
  if (!host.started()) return 1;
  auto deadline = started + std::chrono::seconds(300);
  double startup_ms = -1;
  while (auto line = host.read_line(deadline)) {
    if (*line == "E2E-LOADED") {
      startup_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      std::printf("startup_to_load_event_ms %.0f\n", startup_ms);
    } else if (line->starts_with("E2E ")) {
      std::printf("%s\n", line->c_str() + 4);
    }
    std::fflush(stdout);
  }
  host.wait_exit(20);

  // The permission tables are built during start-up; their share of it.
  const int rounds = 20;
  auto t0 = Clock::now();
  for (int i = 0; i < rounds; ++i) orvanel::context::build_permission_tables();
  double tables_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / rounds;
  std::printf("permission_tables_build_ms %.3f (%.2f%% of start-up)\n", tables_ms,
              startup_ms > 0 ? 100.0 * tables_ms / startup_ms : 0.0);
  return 0;
}
