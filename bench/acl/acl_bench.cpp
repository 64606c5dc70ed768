// The access check of one call (goal: a passing plain grant allocates
// nothing) and building the whole permission tables. Prints ns per call,
// ms per build and allocations per call.
#include <benchmark/benchmark.h>

#include "context/permissions/build_permission_tables.h"
#include "framework/acl/access_check.h"
#include "framework/acl/url_scope.h"
#include "support/allocation_counter.h"

namespace {

using namespace orvanel::framework::acl;
using orvanel::framework::CallOrigin;

// Built on the first call and kept for the rest of the run, so every check benchmark calls it
// before its timed loop and the build cost never lands inside one.
const PermissionTables& tables() {
  static auto built = orvanel::context::build_permission_tables();
  return *built;
}

void check(benchmark::State& state, std::string_view command, std::string_view window) {
  const PermissionTables& t = tables();
  const CallSite call{command, window, window, CallOrigin::local, "app://localhost/"};
  std::size_t before = g_allocations.load();
  // Only check_call is timed; the CallSite above is built once.
  for (auto _ : state) {
    auto outcome = check_call(t, call);
    benchmark::DoNotOptimize(outcome);
  }
  // The program-wide allocation delta divided by the iteration count, so a plain grant that
  // allocates nothing reads 0 however many rounds run.
  state.counters["allocs/call"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}

void BM_CheckPlainGrant(benchmark::State& state) { check(state, "plugin:fs|read_file", "main"); }
void BM_CheckScopedGrant(benchmark::State& state) { check(state, "plugin:http|fetch", "main"); }
void BM_CheckApplicationCommand(benchmark::State& state) { check(state, "tts_speak", "main"); }
// Same command as the application-command case but from a window named "other", so the two figures
// differ by the refusal path.
void BM_CheckRefusedWindow(benchmark::State& state) { check(state, "tts_speak", "other"); }

void BM_UrlAgainstCachedScope(benchmark::State& state) {
  // The check runs once outside the loop and its outcome is dereferenced twice to reach what
  // url_allowed is given, so only the URL match is timed.
  auto access = check_call(tables(), CallSite{"plugin:http|fetch", "main", "main", CallOrigin::local, ""});
  for (auto _ : state) benchmark::DoNotOptimize(url_allowed(**access, std::string_view("http://192.168.1.20:8080/api")));
}

void BM_BuildTables(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(orvanel::context::build_permission_tables());
}

BENCHMARK(BM_CheckPlainGrant)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_CheckScopedGrant)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_CheckApplicationCommand)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_CheckRefusedWindow)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_UrlAgainstCachedScope)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_BuildTables)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
