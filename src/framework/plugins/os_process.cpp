/*
 * Starts child programs and the system opener, and reads this process's own argument vector.
 * run_program waits for a program named by path and puts its name in front of failures.
 * run_system_opener polls the opener it spawned for a bounded time and leaves a slower one to a
 * detached waiting thread. own_command_line asks the platform for the arguments, and on Linux
 * splits them at NUL bytes.
 */
#include "framework/plugins/os_process.h"

#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#ifdef __APPLE__
#include <crt_externs.h>
#endif

namespace orvanel::framework::plugins {
namespace {

// A program or argument holding a NUL never reached a program: that text
// stands alone.
Error failed_to_run(const std::string& program, Error error) {
  if (error.message == kNulByteDescription) return error;
  return make_error("failed to run " + program + ": " + error.message);
}

}  // namespace

Result<ProgramOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  std::size_t max_output) {
  auto output = framework::run_program(program, args, ProgramLookup::path_as_given, max_output);
  if (!output) return failed_to_run(program, std::move(output).take_error());
  return output;
}

const char* system_opener_name() {
#ifdef __APPLE__
  return "/usr/bin/open";
#else
  return "xdg-open";
#endif
}

Result<void> run_system_opener(const std::vector<std::string>& args, int grace_ms) {
  std::string opener = system_opener_name();
  // By name through PATH, as the desktop expects (and tests can stand it in);
  // the macOS opener is a path, which PATH lookup leaves as it is.
  auto pid = spawn_program(opener, args, ProgramLookup::search_path);
  if (!pid) return failed_to_run(opener, std::move(pid).take_error());

  // The opener is polled every 10 ms until the deadline. With the default 5000 ms grace, an opener
  // that exits at once answers within about 10 ms, and one still running after 5 s counts as
  // success.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  for (;;) {
    auto waited = wait_for_child(*pid, ChildWait::poll);
    if (!waited) return failed_to_run(opener, std::move(waited).take_error());
    if (waited->has_value()) {
      int status = **waited;
      // Only exit status 0 succeeds; any other status, or a signal, is named in the error.
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      if (WIFEXITED(status))
        return make_error(opener + " failed with exit status " +
                          std::to_string(WEXITSTATUS(status)));
      return make_error(opener + " ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The detached thread blocks in wait_for_child until the opener ends, after the call has already
  // answered success.
  std::thread([pid = *pid] { (void)wait_for_child(pid, ChildWait::block); }).detach();
  return {};
}

std::vector<std::string> own_command_line() {
  std::vector<std::string> args;
#ifdef __APPLE__
  int argc = *_NSGetArgc();
  char** argv = *_NSGetArgv();
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
#else
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The file holds each argument followed by a NUL, so "app\0--flag\0" splits into "app" and
  // "--flag"; a last argument without a trailing NUL is still taken whole.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
#endif
  return args;
}

}  // namespace orvanel::framework::plugins
