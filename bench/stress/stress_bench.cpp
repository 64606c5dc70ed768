// Stress figures of the command bridge; prints one line per figure.
//
// Window (needs a display, e.g. under xvfb-run): a page of the real client
// puts 20,000 calls in flight at once, first of a command answered on the
// main thread, then of one answered from the worker pool after sending a
// channel message; it reports how many came back.
//
// In process, without a window: the application's bridge as the client
// builds it (access check of the compiled-in permission tables, the
// framework's command groups, the worker pool) takes 20,000 concurrent
// asynchronous calls, then 2,000,000 calls with at most 1,000 in flight,
// half answered at once and half from the worker pool. The resident set size
// is printed every 200,000 calls.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "context/config/app_config.h"
#include "context/permissions/build_permission_tables.h"
#include "framework/application.h"
#include "support/spawned_program.h"

namespace {

using namespace orvanel;
using framework::Json;
using Clock = std::chrono::steady_clock;

double rss_mib() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// "work" answers from the worker pool, as the native commands do.
class StressPlugin final : public framework::Plugin {
 public:
  StressPlugin() : Plugin("stress") {
    add_command(
        "work", framework::RunsOn::pool, [](framework::Invoke& call) -> framework::CommandResult {
          return Json{{"i", std::get<Json>(call.message.body).value("i", std::uint64_t{0})}};
        });
  }
};

struct Tally {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t answered = 0, refused = 0, wrong = 0, in_flight = 0;
};

std::unique_ptr<framework::Application> build_application() {
  framework::GeneratedContext context;
  context.config = context::build_config();
  context.package = context::build_product_identity();
  context.permissions = context::build_permission_tables();
  framework::AppBuilder builder;
  builder.plugin(std::make_unique<StressPlugin>());
  builder.main_thread_poster([](std::function<void()> work) { work(); });
  // The stress plugin passes; every other call meets the real check.
  auto real_check = framework::make_acl_access_check(context.permissions);
  builder.access_check(
      [real_check](const std::string& command, const framework::InvokeMessage& message) {
        if (command.starts_with("plugin:stress|")) return framework::AccessDecision{true, nullptr};
        return real_check(command, message);
      });
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "the application does not build: %s\n", app.error().c_str());
    std::exit(1);
  }
  return std::move(app).value();
}

void send(framework::Bridge& bridge, Tally& tally, std::uint64_t index, bool worker) {
  framework::CallRequest request;
  request.command = worker ? "plugin:stress|work" : "plugin:app|version";
  request.message.window_label = "main";
  request.message.webview_label = "main";
  request.message.url = "app://localhost/index.html";
  request.message.body = Json{{"i", index}};
  bridge.dispatch(std::move(request), [&tally, index, worker](framework::InvokeResponse response) {
    std::lock_guard lock(tally.mutex);
    if (response.is_error()) {
      ++tally.refused;
    } else {
      ++tally.answered;
      if (worker && response.json_text != "{\"i\":" + std::to_string(index) + "}") ++tally.wrong;
    }
    --tally.in_flight;
    tally.changed.notify_all();
  });
}

void concurrent_in_process(framework::Application& app) {
  constexpr std::uint64_t kCalls = 20'000;
  Tally tally;
  std::atomic<bool> done{false};
  std::size_t peak_threads = thread_count();
  std::thread sampler([&] {
    while (!done) {
      peak_threads = std::max(peak_threads, thread_count());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const auto t0 = Clock::now();
  {
    std::lock_guard lock(tally.mutex);
    tally.in_flight = kCalls;
  }
  for (std::uint64_t i = 0; i < kCalls; ++i) send(app.bridge(), tally, i, true);
  std::unique_lock lock(tally.mutex);
  const bool all =
      tally.changed.wait_for(lock, std::chrono::seconds(120), [&] { return tally.in_flight == 0; });
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  done = true;
  lock.unlock();
  sampler.join();
  std::printf(
      "in_process_concurrent_calls sent=%llu answered=%llu refused=%llu wrong_reply=%llu lost=%llu "
      "ms=%.0f peak_threads=%zu%s\n",
      static_cast<unsigned long long>(kCalls), static_cast<unsigned long long>(tally.answered),
      static_cast<unsigned long long>(tally.refused), static_cast<unsigned long long>(tally.wrong),
      static_cast<unsigned long long>(kCalls - tally.answered - tally.refused), ms, peak_threads,
      all ? "" : " (gave up waiting)");
  std::fflush(stdout);
}

void rss_over_calls(framework::Application& app) {
  constexpr std::uint64_t kCalls = 2'000'000, kInterval = 200'000, kWindow = 1'000;
  Tally tally;
  std::printf("rss_mib calls=0 rss=%.1f\n", rss_mib());
  const auto t0 = Clock::now();
  for (std::uint64_t i = 0; i < kCalls; ++i) {
    {
      std::unique_lock lock(tally.mutex);
      tally.changed.wait(lock, [&] { return tally.in_flight < kWindow; });
      ++tally.in_flight;
    }
    send(app.bridge(), tally, i, i % 2 == 1);
    if ((i + 1) % kInterval == 0) {
      std::printf("rss_mib calls=%llu rss=%.1f\n", static_cast<unsigned long long>(i + 1),
                  rss_mib());
      std::fflush(stdout);
    }
  }
  std::unique_lock lock(tally.mutex);
  tally.changed.wait(lock, [&] { return tally.in_flight == 0; });
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf(
      "in_process_calls sent=%llu answered=%llu refused=%llu wrong_reply=%llu calls_per_s=%.0f\n",
      static_cast<unsigned long long>(kCalls), static_cast<unsigned long long>(tally.answered),
      static_cast<unsigned long long>(tally.refused), static_cast<unsigned long long>(tally.wrong),
      static_cast<double>(kCalls) / seconds);
  std::fflush(stdout);
}

void window_run() {
  using testing::SpawnedProgram;
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf("window: skipped (no display; run under xvfb-run)\n");
    return;
  }
  SpawnedProgram host({STRESS_HOST_PATH});
  if (!host.started()) {
    std::printf("window: the client did not start\n");
    return;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(600);
  while (auto line = host.read_line(deadline)) {
    if (line->starts_with("E2E ")) std::printf("window_%s\n", line->c_str() + 4);
    std::fflush(stdout);
  }
  host.wait_exit(20);
}

}  // namespace

int main() {
  const auto home = testing::isolate_user_folders("orvanel-stress");
  window_run();
  auto app = build_application();
  concurrent_in_process(*app);
  rss_over_calls(*app);
  return 0;
}
