// Start-up, bridge round trips and a 25 MiB reply in the real window. Needs a
// display (run under xvfb-run). Prints one line per figure.
#include <cstdio>
#include <filesystem>
#include <string>

#include <regex>

#include "context/permissions/build_permission_tables.h"
#include "framework/acl/access_check.h"
#include "support/child_process.h"

using orvanel::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

int main() {
  const auto home = orvanel::testing::isolate_user_folders("orvanel-bench");
  auto started = Clock::now();
  ChildProcess host({BENCH_HOST_PATH});
  if (!host.started()) return 1;
  auto deadline = started + std::chrono::seconds(300);
  double startup_ms = -1;
  double roundtrip_ms = -1;
  while (auto line = host.read_line(deadline)) {
    if (*line == "E2E-LOADED") {
      startup_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      std::printf("startup_to_load_event_ms %.0f\n", startup_ms);
    } else if (line->starts_with("E2E ")) {
      std::smatch mean;
      if (std::regex_search(*line, mean, std::regex("mean=([0-9.]+)"))) roundtrip_ms = std::stod(mean[1]);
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

  // The access check of one call against the bridge round trip it sits in.
  auto tables = orvanel::context::build_permission_tables();
  orvanel::framework::acl::CallSite site{"plugin:app|version", "main", "main",
                                         orvanel::framework::CallOrigin::local, "app://localhost/"};
  const int checks = 1'000'000;
  std::size_t passed = 0;
  t0 = Clock::now();
  for (int i = 0; i < checks; ++i) passed += orvanel::framework::acl::check_call(*tables, site).ok();
  double check_ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / checks;
  std::printf("access_check_ns %.1f (%.3f%% of a %.3f ms round trip; %zu passed)\n", check_ns,
              roundtrip_ms > 0 ? 100.0 * check_ns / (roundtrip_ms * 1e6) : 0.0, roundtrip_ms, passed);
  return 0;
}
