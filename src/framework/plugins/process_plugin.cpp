#include "framework/plugins/process_plugin.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/args.h"
#include "framework/child_process.h"
#include "framework/log.h"
#include "framework/os_error.h"
#include "framework/plugins/os_process.h"
#include "framework/plugins/plugin_commands.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>
#else
#include <linux/close_range.h>
#include <sys/syscall.h>
#endif

extern char** environ;

namespace orvanel::framework::plugins {
namespace {

constexpr std::string_view kLogTarget = "orvanel::process";
constexpr std::chrono::milliseconds kChildrenGrace{1000};

// The logging plugin writes every line through at once; what is left is the
// C streams (standard output among them).
void flush_output() { std::fflush(nullptr); }

std::string executable_path() {
#ifdef __APPLE__
  char path[PATH_MAX];
  std::uint32_t size = sizeof path;
  if (_NSGetExecutablePath(path, &size) == 0) return path;
  return {};
#else
  return "/proc/self/exe";
#endif
}

class ProcessPlugin final : public Plugin {
 public:
  ProcessPlugin() : Plugin("process") {
    add_command("exit", RunsOn::main, [](Invoke& call) -> CommandResult {
      auto code = get_arg<std::optional<Json>>(call, "code");
      if (!code) return std::move(code).take_error();
      int status = 0;
      if (code->has_value()) {
        const Json& value = **code;
        if (!value.is_number_integer() || value.get<std::int64_t>() < INT_MIN ||
            value.get<std::int64_t>() > INT_MAX)
          return make_error("exit code must be a whole number, but is " + to_json_text(value));
        status = value.get<int>();
      }
      log_record(LogLevel::info, kLogTarget, "exit with code " + std::to_string(status));
      end_client_children(kChildrenGrace);
      flush_output();
      // Straight out: static destructors would race the worker threads that
      // may still be running.
      ::_exit(status);
    });
    add_command("restart", RunsOn::main, [](Invoke&) -> CommandResult {
      std::vector<std::string> args = own_command_line();
      std::string exe = executable_path();
      if (args.empty() || exe.empty())
        return make_error("cannot restart: own command line unknown");
      log_record(LogLevel::info, kLogTarget, "restart");
      // Speech ends with this start. The web engine's processes end once the
      // exec closes their connections; the new start collects them.
      end_client_children(kChildrenGrace);
      flush_output();
#ifndef __APPLE__
      // Nothing the client opened survives into the new start, whatever its
      // libraries forgot; should the exec fail, the descriptors stay usable.
      ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execve(exe.c_str(), argv.data(), environ);
      int error = errno;
      resume_client_children();
      return make_error("cannot restart: " + os_error_text(error));
    });
  }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace orvanel::framework::plugins
