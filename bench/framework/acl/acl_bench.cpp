// The access check of one call (goal: a passing plain grant allocates
// nothing) and building the whole permission tables. Prints ns per call,
// ms per build and allocations per call; and path and label patterns with
// many wildcards, whose matching must stay polynomial.
#include <benchmark/benchmark.h>

#include "context/permissions/build_permission_tables.h"
#include "framework/acl/access_check.h"
#include "framework/acl/glob_match.h"
#include "framework/acl/path_scope.h"
#include "framework/acl/url_scope.h"
#include "support/allocation_counter.h"

namespace {

using namespace orvanel::framework::acl;
using orvanel::framework::CallOrigin;

const PermissionTables& tables() {
  static auto built = orvanel::context::build_permission_tables();
  return *built;
}

void check(benchmark::State& state, std::string_view command, std::string_view window) {
  const PermissionTables& t = tables();
  const CallSite call{command, window, window, CallOrigin::local, "app://localhost/"};
  std::size_t before = g_allocations.load();
  for (auto _ : state) {
    auto outcome = check_call(t, call);
    benchmark::DoNotOptimize(outcome);
  }
  state.counters["allocs/call"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}

void BM_CheckPlainGrant(benchmark::State& state) { check(state, "plugin:fs|read_file", "main"); }
void BM_CheckScopedGrant(benchmark::State& state) { check(state, "plugin:http|fetch", "main"); }
void BM_CheckApplicationCommand(benchmark::State& state) { check(state, "tts_speak", "main"); }
void BM_CheckRefusedWindow(benchmark::State& state) { check(state, "tts_speak", "other"); }

void BM_UrlAgainstCachedScope(benchmark::State& state) {
  auto access =
      check_call(tables(), CallSite{"plugin:http|fetch", "main", "main", CallOrigin::local, ""});
  for (auto _ : state)
    benchmark::DoNotOptimize(
        url_allowed(**access, std::string_view("http://192.168.1.20:8080/api")));
}

// A pattern of `stars` "**" components and a 40-deep path that it does not
// match: a backtracking matcher tries every split of the path.
void BM_PathPatternAnyDepth(benchmark::State& state) {
  orvanel::framework::AppDirs dirs;
  dirs.data = "/nonexistent-orvanel-bench/data";
  std::string text = "$APPDATA";
  for (int i = 0; i < state.range(0); ++i) text += "/**";
  text += "/x";
  auto pattern = PathPattern::compile(text, dirs, LeadingDot::wildcard_matches);
  std::string path = dirs.data.native();
  for (int i = 0; i < 40; ++i) path += "/d" + std::to_string(i);
  path += "/y";
  const std::filesystem::path resolved(path);
  for (auto _ : state) benchmark::DoNotOptimize(pattern->matches(resolved));
}

void BM_GlobManyStars(benchmark::State& state) {
  std::string pattern;
  for (int i = 0; i < state.range(0); ++i) pattern += "*a";
  pattern += "*b";
  const std::string text(1000, 'a');
  for (auto _ : state)
    benchmark::DoNotOptimize(detail::glob_match(pattern, text, detail::QuestionMark::wildcard));
}

void BM_BuildTables(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(orvanel::context::build_permission_tables());
}

BENCHMARK(BM_CheckPlainGrant)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_CheckScopedGrant)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_CheckApplicationCommand)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_CheckRefusedWindow)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_UrlAgainstCachedScope)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PathPatternAnyDepth)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlobManyStars)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildTables)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
