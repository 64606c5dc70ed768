// A small client for tests that need whole processes: it sets up one plugin
// as the application would and reports on standard output.
//
//   process_client_helper exit <code-json>       calls "exit" with {code}
//   process_client_helper restart [args...]      calls "restart" once, then reports again
//   process_client_helper deep-link <runtime-dir> [args...]
//        first start: prints "current <json>", then one "event <json>" per
//        hand-over and "current <json>" after it, ending after `ORVANEL_EVENTS`
//        events (default 1); later starts hand over and end inside setup.
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "framework/events.h"
#include "framework/plugins/plugins.h"
#include "support/call_recorder.h"

using namespace orvanel;
using framework::Json;

namespace {

framework::InvokeResponse call(framework::Plugin& plugin, const std::string& command, Json body) {
  testing::CallRecorder recorder;
  {
    framework::Invoke invoke =
        recorder.call("plugin:" + plugin.name() + "|" + command, std::move(body));
    framework::InvokeResolver resolver = invoke.resolver;
    if (!plugin.run(command, std::move(invoke))) resolver.reject("not handled");
  }
  recorder.wait_for(1, 10);
  return recorder.only();
}

struct Context {
  framework::Config config;
  framework::ProductIdentity package;
  framework::AppDirs dirs;
  std::shared_ptr<framework::EventHub> events;

  framework::Result<void> setup(framework::Plugin& plugin) {
    framework::PluginContext context{config, package, dirs, {}, events, {}};
    return plugin.setup(context);
  }
};

int exit_mode(const std::string& code) {
  auto plugin = framework::plugins::make_process_plugin();
  std::printf("before exit\n");  // left in the buffer: exit must flush it
  auto response = call(*plugin, "exit", Json{{"code", Json::parse(code)}});
  std::printf("answered %s\n", response.to_json_text().c_str());
  return 100;
}

int restart_mode(int argc, char** argv) {
  const char* generation = std::getenv("ORVANEL_TEST_GENERATION");
  int number = generation ? std::atoi(generation) : 0;
  std::string args;
  for (int i = 0; i < argc; ++i) args += std::string(" ") + argv[i];
  // A descriptor opened without close-on-exec must not survive the restart.
  bool leaked = ::fcntl(77, F_GETFD) != -1;
  std::printf("start pid=%d generation=%d leaked=%s args=%s\n", static_cast<int>(::getpid()),
              number, leaked ? "yes" : "no", args.c_str());
  if (number > 0) return 0;
  int fd = ::open("/dev/null", O_RDONLY);
  ::dup2(fd, 77);
  ::setenv("ORVANEL_TEST_GENERATION", "1", 1);
  auto plugin = framework::plugins::make_process_plugin();
  auto response = call(*plugin, "restart", Json::object());
  std::printf("answered %s\n", response.to_json_text().c_str());
  return 1;
}

int deep_link_mode(const std::string& runtime_dir) {
  ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
  const char* wanted_text = std::getenv("ORVANEL_EVENTS");
  int wanted = wanted_text ? std::atoi(wanted_text) : 1;

  std::mutex mutex;
  std::condition_variable arrived;
  int events = 0;
  Context ctx;
  ctx.config.identifier = "com.orvanel.helper";
  ctx.config.plugins["deep-link"] = nlohmann::json::parse(R"({"desktop":{"schemes":["orvanel"]}})");
  ctx.dirs.data = runtime_dir + "/data";
  auto sink = std::make_shared<const framework::ChannelSink>([&](std::uint32_t, std::string text) {
    std::lock_guard lock(mutex);
    std::printf("event %s\n", Json::parse(text)["payload"].dump().c_str());
    std::fflush(stdout);
    ++events;
    arrived.notify_all();
  });
  ctx.events = std::make_shared<framework::EventHub>(sink);
  ctx.events->listen("deep-link://new-url", 1);

  auto plugin = framework::plugins::make_deep_link_plugin();
  auto ready = ctx.setup(*plugin);
  if (!ready) {
    std::printf("setup failed %s\n", ready.error().c_str());
    return 2;
  }
  for (int seen = 0;; ++seen) {
    std::printf("current %s\n",
                call(*plugin, "get_current", Json::object()).to_json_text().c_str());
    std::fflush(stdout);
    if (seen == wanted) return 0;
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return events > seen; });
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "exit" && argc > 2) return exit_mode(argv[2]);
  if (mode == "restart") return restart_mode(argc, argv);
  if (mode == "deep-link" && argc > 2) return deep_link_mode(argv[2]);
  std::fprintf(stderr, "usage: process_client_helper exit|restart|deep-link ...\n");
  return 64;
}
