// Throughput of download_apk against the curl command-line tool, both fetching
// the same 512 MiB file from a local nginx to disk in the same run, and the
// number of progress events a download sends. Prints figures; exits non-zero
// only when it cannot measure.

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/invoke.h"
#include "framework/json.h"
#include "updater/support/download_files.h"
#include "updater/support/nginx_server.h"
#include "updater/updater.h"

// The process environment, handed to posix_spawnp so curl runs with this program's variables.
extern char** environ;

namespace {

using namespace orvanel;
using Clock = std::chrono::steady_clock;

// 536,870,912 bytes, checked exactly against the size of each downloaded file.
constexpr std::uint64_t kFileSize = 512ull * 1024 * 1024;
constexpr int kRounds = 3;

// Result of one fetch: ok holds only when the fetch reported success and the file on disk has
// exactly kFileSize bytes; the event counts come only from download_apk.
struct Run {
  double seconds = 0;
  std::uint64_t progress_events = 0;
  std::uint64_t events = 0;
  bool ok = false;
  std::string error;
};

// kFileSize is a whole multiple of the 4 MiB block, so the loop writes exactly 128 blocks and the
// file ends at 512 MiB.
void write_source(const std::string& path) {
  // A 4 MiB block of varied bytes, repeated: the content does not matter here.
  const std::string block = updater::testing::pattern_bytes(4 * 1024 * 1024, 5);
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t written = 0; written < kFileSize; written += block.size())
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

Run run_ours(const std::string& url, const std::string& dest) {
  Run run;
  // events counts every message the sink receives and progress only those whose text starts with
  // the progress event's prefix; the sink ignores the numeric argument it is given.
  std::atomic<std::uint64_t> events{0}, progress{0};
  auto sink = std::make_shared<const framework::ChannelSink>([&](std::uint32_t, std::string text) {
    ++events;
    if (text.starts_with(R"({"event":"progress")")) ++progress;
  });
  framework::InvokeResponse response;
  framework::Json args = {{"url", url}, {"destPath", dest}, {"onEvent", "__CHANNEL__:1"}};
  const auto start = Clock::now();
  {
    // Built with a resolver that stores the response and with the sink in the AppHandle, so
    // download_apk runs and is answered inside the timed span.
    framework::Invoke call{
        "download_apk",
        framework::InvokeMessage{"main", "main", framework::CallOrigin::local, "", args},
        framework::InvokeResolver([&](framework::InvokeResponse r) { response = std::move(r); }),
        nullptr, framework::AppHandle{nullptr, nullptr, sink}};
    framework::answer(call.resolver, updater::download_apk(call));
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.ok = !response.is_error() && std::filesystem::file_size(dest) == kFileSize;
  run.error = response.json_text;
  run.events = events;
  run.progress_events = progress;
  return run;
}

Run run_curl(const std::string& url, const std::string& dest) {
  Run run;
  // --fail turns HTTP error statuses into a non-zero exit, and --silent drops curl's progress
  // meter while --show-error keeps its error messages.
  std::vector<std::string> args = {"curl", "--silent", "--show-error", "--fail", "--output",
                                   dest,   url};
  std::vector<char*> argv;
  // argv points into the strings of args, which stay alive through the spawn; posix_spawnp needs
  // the terminating null.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
    run.error = "cannot start curl";
    return run;
  }
  int status = 0;
  // Waits for curl to exit, so curl's time includes starting its process.
  waitpid(pid, &status, 0);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::filesystem::file_size(dest) == kFileSize;
  if (!run.ok) run.error = "curl exit status " + std::to_string(WEXITSTATUS(status));
  return run;
}

// For example 2 seconds gives 512 / 2 = 256 MiB/s.
double mib_per_second(double seconds) {
  return static_cast<double>(kFileSize) / (1024.0 * 1024.0) / seconds;
}

// Takes the values by copy so the sort leaves the caller's vector as it is; with kRounds = 3 it
// returns index 1.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  updater::testing::TempDir dir;
  const auto root = dir.path() / "www";
  const auto out = dir.path() / "out";
  std::filesystem::create_directories(root);
  std::filesystem::create_directories(out);
  write_source((root / "big.bin").string());

  std::string error;
  auto nginx = updater::testing::NginxServer::start(root, error);
  if (!nginx) {
    std::fprintf(stderr, "cannot start nginx: %s\n", error.c_str());
    return 1;
  }
  const std::string url = nginx->url("/big.bin");
  const std::string dest = (out / "big.bin").string();
  // Removes the file and its .part companion; removing a path that does not exist is not an error,
  // so this also serves before the first run.
  auto clean = [&] {
    std::filesystem::remove(dest);
    std::filesystem::remove(dest + ".part");
  };

  // One untimed fetch so that both sides start from a warm page cache.
  clean();
  if (auto warm = run_curl(url, dest); !warm.ok) {
    std::fprintf(stderr, "warm-up failed: %s\n", warm.error.c_str());
    return 1;
  }

  std::vector<double> ours, theirs;
  std::uint64_t progress_events = 0, events = 0;
  // Each round runs download_apk then curl, so a change of machine load falls on both.
  for (int round = 0; round < kRounds; ++round) {
    clean();
    Run a = run_ours(url, dest);
    if (!a.ok) {
      std::fprintf(stderr, "download_apk failed: %s\n", a.error.c_str());
      return 1;
    }
    ours.push_back(a.seconds);
    // Only the last round's event counts are kept and printed.
    progress_events = a.progress_events;
    events = a.events;
    clean();
    Run b = run_curl(url, dest);
    if (!b.ok) {
      std::fprintf(stderr, "curl failed: %s\n", b.error.c_str());
      return 1;
    }
    theirs.push_back(b.seconds);
  }
  clean();

  // Rates come from the median times, so one slow round does not move them.
  const double ours_rate = mib_per_second(median(ours));
  const double curl_rate = mib_per_second(median(theirs));
  std::printf("file: %llu MiB from nginx on loopback to %s, %d rounds, medians\n",
              static_cast<unsigned long long>(kFileSize >> 20), out.c_str(), kRounds);
  std::printf("download_apk: %8.1f MiB/s  (%.3f s; best %.3f s)\n", ours_rate, median(ours),
              *std::min_element(ours.begin(), ours.end()));
  std::printf("curl tool:    %8.1f MiB/s  (%.3f s; best %.3f s)\n", curl_rate, median(theirs),
              *std::min_element(theirs.begin(), theirs.end()));
  // For example 230 MiB/s against 250 MiB/s prints 92.0.
  std::printf("ratio:        %8.1f %% of curl's throughput (goal >= 90 %%)\n",
              ours_rate / curl_rate * 100.0);
  std::printf("events:       %llu progress, %llu in all\n",
              static_cast<unsigned long long>(progress_events),
              static_cast<unsigned long long>(events));
  return 0;
}
