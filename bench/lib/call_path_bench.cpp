// The native side of one page call, without the engine: the client's
// application as it is assembled and built (permission tables, plugins,
// command table), taking a script message's text to the text of its reply,
// as the window's transport does for every call. Prints ns and allocations
// per call; the engine's own share of a call is what the webview benchmark
// (scripts/bench.sh) measures against its floor.
#include <benchmark/benchmark.h>

#include <string>

#include "framework/page_state.h"
#include "framework/scheme/app_scheme.h"
#include "framework/script_message.h"
#include "lib/run.h"
#include "support/allocation_counter.h"

namespace {

using namespace orvanel;
using namespace orvanel::framework;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

Application& application() {
  static auto app = [] {
    auto built = assemble_builder().build(build_context(context::embedded_asset_table()));
    if (!built) std::abort();
    return std::move(built).value();
  }();
  return *app;
}

// One call of the current document, answered as the transport answers it.
void call(benchmark::State& state, const std::string& command, const std::string& arguments) {
  Application& app = application();
  PageState page([] { return std::string(kToken); });
  page.begin_load();
  page.commit(std::string(kAppOrigin) + "/index.html");
  const std::string text = std::string(kToken) + "\n" + command + "\n" + arguments;
  std::string reply;
  const std::size_t before = g_allocations.load();
  for (auto _ : state) {
    auto request = read_script_message(page, "main", text);
    if (!request) std::abort();
    app.bridge().dispatch(std::move(request).value(), [&reply](InvokeResponse response) {
      reply = (response.is_error() ? '1' : '0') + response.json_text;
    });
    benchmark::DoNotOptimize(reply);
  }
  if (reply.empty() || reply[0] != '0') state.SkipWithError(("refused: " + reply).c_str());
  state.counters["allocs/call"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}

void BM_ApplicationCommand(benchmark::State& state) { call(state, "get_desktop_arch", "{}"); }
void BM_PluginCommand(benchmark::State& state) { call(state, "plugin:app|version", "{}"); }

BENCHMARK(BM_ApplicationCommand)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PluginCommand)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
