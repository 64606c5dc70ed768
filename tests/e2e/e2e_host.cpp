// The client as assembled for production, plus a test plugin "e2e" through
// which the test pages report their checks and drive the window. Each report
// becomes one line "E2E <name> <ok|FAIL> <detail>" on standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/args.h"
#include "framework/child_process.h"
#include "framework/gtk/navigation_guard.h"
#include "framework/gtk/webkit_compat.h"
#include "framework/gtk/webview_host.h"
#include "framework/gtk/window_registry.h"
#include "framework/plugins/plugin_commands.h"
#include "lib/run.h"

namespace {

using namespace orvanel::framework;

std::string g_remote_url;

GtkWindow* main_window() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) found = GTK_WINDOW(item->data);
  }
  g_list_free(windows);
  return found;
}

WebKitWebView* main_webview() {
  gtk::WebviewHost* host = gtk::find_window("main");
  return host ? host->webview() : nullptr;
}

Json window_size() {
  int width = 0, height = 0;
  gtk_window_get_size(main_window(), &width, &height);
  return Json{{"width", width}, {"height", height}};
}

std::vector<std::uint8_t> pattern_bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return bytes;
}

Json args_of(const Invoke& call) { return std::get<Json>(call.message.body); }

// Runs `action` on the main loop once the answer is on its way.
void after_answer(void (*action)(std::string), std::string value = {}) {
  struct Later {
    void (*action)(std::string);
    std::string value;
  };
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* later = static_cast<Later*>(data);
        later->action(std::move(later->value));
        delete later;
        return G_SOURCE_REMOVE;
      },
      new Later{action, std::move(value)});
}

class E2ePlugin final : public Plugin {
 public:
  E2ePlugin() : Plugin("e2e") {
    add_command("loaded", RunsOn::main, [](Invoke&) -> CommandResult {
      std::printf("E2E-LOADED\n");
      std::fflush(stdout);
      return nullptr;
    });
    add_command("report", RunsOn::main, [](Invoke& call) -> CommandResult {
      Json args = args_of(call);
      std::printf("E2E %s %s %s\n", args["name"].get<std::string>().c_str(),
                  args["ok"].get<bool>() ? "ok" : "FAIL",
                  args["detail"].get<std::string>().c_str());
      std::fflush(stdout);
      return nullptr;
    });
    add_command("echo", RunsOn::main, [](Invoke& call) -> CommandResult { return args_of(call); });
    add_command("fail", RunsOn::main,
                [](Invoke&) -> CommandResult { return make_error("e2e failure"); });
    add_command("bytes", RunsOn::main, [](Invoke& call) -> CommandResult {
      return Reply::byte_array(std::get<std::vector<std::uint8_t>>(call.message.body));
    });
    add_command("big_bytes", RunsOn::main, [](Invoke& call) -> CommandResult {
      return Reply::byte_array(pattern_bytes(args_of(call)["size"].get<std::size_t>()));
    });
    add_command("big_json_text", RunsOn::main, [](Invoke& call) -> CommandResult {
      InvokeResponse bytes{InvokeResponse::Kind::ok_byte_array,
                           {},
                           pattern_bytes(args_of(call)["size"].get<std::size_t>())};
      return Json(bytes.to_json_text());
    });
    // Sent from a worker, as the asynchronous commands do.
    add_command("channel_burst", RunsOn::pool, [](Invoke& call) -> CommandResult {
      auto channel = get_arg<Channel>(call, "onEvent");
      auto count = get_arg<int>(call, "count");
      if (!channel || !count) return make_error("bad burst arguments");
      for (int i = 0; i < *count; ++i) channel->send(Json{{"index", i}});
      return nullptr;
    });
    add_command("emit", RunsOn::main, [this](Invoke& call) -> CommandResult {
      Json args = args_of(call);
      m_events->emit(args["event"].get<std::string>(), args["payload"]);
      return nullptr;
    });
    add_command("window_size", RunsOn::main,
                [](Invoke&) -> CommandResult { return window_size(); });
    // Answers once the window's size has changed, or after three seconds; the
    // polling runs on the main loop while the call waits on the pool.
    add_command("try_resize", RunsOn::pool, [this](Invoke& call) -> CommandResult {
      Json args = args_of(call);
      const int width = args["width"].get<int>(), height = args["height"].get<int>();
      auto size = plugins::wait_for_main<Json>(call, m_post_to_main, [width, height](auto done) {
        struct PendingResize {
          std::function<void(Result<Json>)> done;
          Json before;
          int polls_left;
        };
        auto* pending = new PendingResize{std::move(done), window_size(), 60};
        gtk_window_resize(main_window(), width, height);
        g_timeout_add(
            50,
            [](gpointer data) -> gboolean {
              auto* resize = static_cast<PendingResize*>(data);
              Json now = window_size();
              if (now == resize->before && --resize->polls_left > 0) return G_SOURCE_CONTINUE;
              resize->done(now);
              delete resize;
              return G_SOURCE_REMOVE;
            },
            pending);
      });
      if (!size) return std::move(size).take_error();
      return std::move(size).value();
    });
    // A second client started by the desktop with a deep link: it hands the
    // URL to this one and ends.
    add_command("second_start", RunsOn::pool, [](Invoke& call) -> CommandResult {
      auto ended = run_program("/proc/self/exe", {args_of(call)["url"].get<std::string>()},
                               ProgramLookup::path_as_given, 0);
      if (!ended) return make_error(ended.error());
      return ended->code ? Json(*ended->code) : Json();
    });
    add_command("config", RunsOn::main, [](Invoke&) -> CommandResult {
      const char* home = std::getenv("HOME");
      return Json{{"remote", g_remote_url}, {"home", home ? home : ""}};
    });
    // The webview's own Back and Forward, as its context menu gives them.
    add_command("history", RunsOn::main, [](Invoke& call) -> CommandResult {
      after_answer(
          [](std::string go) {
            if (go == "back")
              webkit_web_view_go_back(main_webview());
            else
              webkit_web_view_go_forward(main_webview());
          },
          args_of(call).value("go", ""));
      return nullptr;
    });
    // The window's guard lets only the client's own loads show an outside page.
    add_command("navigate_remote", RunsOn::main, [](Invoke&) -> CommandResult {
      after_answer([](std::string) { gtk::load_as_embedder(main_webview(), g_remote_url); });
      return nullptr;
    });
    add_command("close_window", RunsOn::main, [](Invoke&) -> CommandResult {
      after_answer([](std::string) { gtk_window_close(main_window()); });
      return nullptr;
    });
  }

  Result<void> setup(PluginContext& context) override {
    m_events = context.events;
    m_post_to_main = context.post_to_main;
    return {};
  }

 private:
  std::shared_ptr<EventHub> m_events;
  plugins::MainPoster m_post_to_main;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_remote_url = argv[1];  // a deep link, when started as the second client
  AppBuilder builder = orvanel::assemble_builder();
  builder.plugin(std::make_unique<E2ePlugin>());
  GeneratedContext context = orvanel::build_context(orvanel::context::embedded_asset_table());
  // A test may start on another of the test pages.
  if (const char* start = std::getenv("E2E_START_PAGE"))
    for (auto& window : context.config.app.windows) window.start_page = start;
  // The test plugin passes from any page; everything else meets the real check.
  AccessCheck real_check = make_acl_access_check(context.permissions);
  builder.access_check([real_check](const std::string& command, const InvokeMessage& message) {
    if (command.starts_with("plugin:e2e|")) return AccessDecision{true, nullptr};
    return real_check(command, message);
  });
  orvanel::build_and_run(std::move(builder), std::move(context));
}
