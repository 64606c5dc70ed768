// The client as assembled for production, plus a test plugin "e2e" through
// which the test pages report their checks and drive the window. Each report
// becomes one line "E2E <name> <ok|FAIL> <detail>" on standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/args.h"
#include "framework/child_process.h"
#include "framework/gtk/navigation_guard.h"
#include "framework/gtk/webkit_compat.h"
#include "framework/gtk/webview_host.h"
#include "framework/gtk/window_registry.h"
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

class E2ePlugin final : public Plugin {
 public:
  const std::string& name() const override { return m_name; }

  Result<void> setup(PluginContext& context) override {
    m_events = context.events;
    return {};
  }

  bool handle(const std::string& command, Invoke& call) override {
    const Json* args = std::get_if<Json>(&call.message.body);
    if (command == "loaded") {
      std::printf("E2E-LOADED\n");
      std::fflush(stdout);
      call.resolver.resolve(nullptr);
    } else if (command == "report") {
      std::printf("E2E %s %s %s\n", (*args)["name"].get<std::string>().c_str(),
                  (*args)["ok"].get<bool>() ? "ok" : "FAIL", (*args)["detail"].get<std::string>().c_str());
      std::fflush(stdout);
      call.resolver.resolve(nullptr);
    } else if (command == "echo") {
      call.resolver.resolve(*args);
    } else if (command == "fail") {
      call.resolver.reject("e2e failure");
    } else if (command == "bytes") {
      call.resolver.resolve_byte_array(std::get<std::vector<std::uint8_t>>(call.message.body));
    } else if (command == "big_bytes") {
      std::vector<std::uint8_t> bytes((*args)["size"].get<std::size_t>());
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
      call.resolver.resolve_byte_array(std::move(bytes));
    } else if (command == "big_json_text") {
      std::vector<std::uint8_t> bytes((*args)["size"].get<std::size_t>());
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
      call.resolver.resolve(Json(InvokeResponse{InvokeResponse::Kind::ok_byte_array, {}, std::move(bytes)}
                                     .to_json_text()));
    } else if (command == "channel_burst") {
      auto channel = get_arg<Channel>(call, "onEvent");
      auto count = get_arg<int>(call, "count");
      if (!channel || !count) {
        call.resolver.reject("bad burst arguments");
        return true;
      }
      // Sent from a worker, as the asynchronous commands do.
      bool taken = call.app.runtime->spawn([channel = *channel, count = *count, resolver = call.resolver] {
        for (int i = 0; i < count; ++i) channel.send(Json{{"index", i}});
        resolver.resolve(nullptr);
      });
      if (!taken) call.resolver.reject("worker pool full");
    } else if (command == "emit") {
      m_events->emit((*args)["event"].get<std::string>(), (*args)["payload"]);
      call.resolver.resolve(nullptr);
    } else if (command == "window_size") {
      call.resolver.resolve(window_size());
    } else if (command == "try_resize") {
      // Answers once the window's size has changed, or after three seconds.
      struct PendingResize {
        InvokeResolver resolver;
        Json before;
        int polls_left;
      };
      auto* pending = new PendingResize{call.resolver, window_size(), 60};
      gtk_window_resize(main_window(), (*args)["width"].get<int>(), (*args)["height"].get<int>());
      g_timeout_add(50, [](gpointer data) -> gboolean {
        auto* resize = static_cast<PendingResize*>(data);
        Json now = window_size();
        if (now == resize->before && --resize->polls_left > 0) return G_SOURCE_CONTINUE;
        resize->resolver.resolve(now);
        delete resize;
        return G_SOURCE_REMOVE;
      }, pending);
    } else if (command == "second_start") {
      // A second client started by the desktop with a deep link: it hands the
      // URL to this one and ends.
      std::string url = (*args)["url"].get<std::string>();
      bool taken = call.app.runtime->spawn([url, resolver = call.resolver] {
        auto ended = run_program("/proc/self/exe", {url}, ProgramLookup::path_as_given, 0);
        if (!ended) return resolver.reject(ended.error());
        resolver.resolve(ended->code ? Json(*ended->code) : Json());
      });
      if (!taken) call.resolver.reject("worker pool full");
    } else if (command == "config") {
      const char* home = std::getenv("HOME");
      call.resolver.resolve(Json{{"remote", g_remote_url}, {"home", home ? home : ""}});
    } else if (command == "history") {
      // The webview's own Back and Forward, as its context menu gives them.
      call.resolver.resolve(nullptr);
      if (args->value("go", "") == "back")
        webkit_web_view_go_back(main_webview());
      else
        webkit_web_view_go_forward(main_webview());
    } else if (command == "navigate_remote") {
      call.resolver.resolve(nullptr);
      // The window's guard lets only the client's own loads show an outside page.
      gtk::load_as_embedder(main_webview(), g_remote_url);
    } else if (command == "close_window") {
      call.resolver.resolve(nullptr);
      gtk_window_close(main_window());
    } else {
      return false;
    }
    return true;
  }

 private:
  std::string m_name = "e2e";
  std::shared_ptr<EventHub> m_events;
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
