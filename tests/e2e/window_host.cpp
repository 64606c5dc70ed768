// The client as assembled for production, serving the window test pages, plus
// a test plugin "wintest" through which the pages report their checks
// ("WIN <name> <ok|FAIL> <detail>" on standard output) and ask GTK itself
// about the window, change the GTK dark preference and have another
// application drag a file onto the webview (drag_source_main.cpp).
#include <cstdio>
#include <string>

#include "framework/args.h"
#include "framework/gtk/webkit_compat.h"
#include "framework/gtk/webview_host.h"
#include "framework/gtk/window_registry.h"
#include "framework/plugins/plugin_commands.h"
#include "lib/run.h"

namespace {

using namespace orvanel::framework;

std::string g_drop_path;  // the file the test drags onto the webview

GtkWindow* main_window() {
  gtk::WebviewHost* host = gtk::find_window("main");
  return host ? host->window() : nullptr;
}

// The window as GTK reports it, for the pages to compare with the commands.
Json gtk_facts() {
  GtkWindow* window = main_window();
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(window, &width, &height);
  if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window)))
    gdk_window_get_origin(surface, &x, &y);
  GtkWidget* view = GTK_WIDGET(gtk::find_window("main")->webview());
  return Json{{"width", width},
              {"height", height},
              {"x", x},
              {"y", y},
              {"maximized", static_cast<bool>(gtk_window_is_maximized(window))},
              {"title", gtk_window_get_title(window)},
              {"scale", gtk_widget_get_scale_factor(GTK_WIDGET(window))},
              {"webviewWidth", gtk_widget_get_allocated_width(view)},
              {"webviewHeight", gtk_widget_get_allocated_height(view)}};
}

// The centre of the main webview on the screen.
std::pair<int, int> webview_centre() {
  GtkWidget* view = GTK_WIDGET(gtk::find_window("main")->webview());
  GtkWidget* top = gtk_widget_get_toplevel(view);
  int x = 0, y = 0, wx = 0, wy = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &x, &y);
  gtk_widget_translate_coordinates(view, top, 0, 0, &wx, &wy);
  return {x + wx + gtk_widget_get_allocated_width(view) / 2,
          y + wy + gtk_widget_get_allocated_height(view) / 2};
}

// Drags `path` onto the webview from another process, as a file manager would.
Result<void> drag_from_another_application(const std::string& path) {
  auto [x, y] = webview_centre();
  std::string sx = std::to_string(x), sy = std::to_string(y);
  std::string program = DRAG_SOURCE_PATH;
  std::string file = path;
  gchar* argv[] = {program.data(), file.data(), sx.data(), sy.data(), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    std::string text = error->message;
    g_error_free(error);
    return make_error(text);
  }
  return {};
}

// Polls on the main thread until `done` holds, or for five seconds, then
// answers the window's facts.
void facts_when(std::function<bool()> done, std::function<void(Result<Json>)> answer) {
  struct Pending {
    std::function<bool()> done;
    std::function<void(Result<Json>)> answer;
    int polls_left;
  };
  auto* pending = new Pending{std::move(done), std::move(answer), 100};
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* wait = static_cast<Pending*>(data);
        if (!wait->done() && --wait->polls_left > 0) return G_SOURCE_CONTINUE;
        wait->answer(gtk_facts());
        delete wait;
        return G_SOURCE_REMOVE;
      },
      pending);
}

// A copy, so that a missing key reads as null instead of failing an assertion.
Json args_of(const Invoke& call) { return std::get<Json>(call.message.body); }

class WindowTestPlugin final : public Plugin {
 public:
  WindowTestPlugin() : Plugin("wintest") {
    add_command("report", RunsOn::main, [](Invoke& call) -> CommandResult {
      Json args = args_of(call);
      std::printf("WIN %s %s %s\n", args["name"].get<std::string>().c_str(),
                  args["ok"].get<bool>() ? "ok" : "FAIL",
                  args["detail"].get<std::string>().c_str());
      std::fflush(stdout);
      return nullptr;
    });
    add_command("drop_path", RunsOn::main, [](Invoke&) -> CommandResult { return g_drop_path; });
    add_command("gtk_facts", RunsOn::main, [](Invoke&) -> CommandResult { return gtk_facts(); });
    // The waits poll on the main thread while the call waits on the pool.
    add_command("gtk_resize", RunsOn::pool, [this](Invoke& call) -> CommandResult {
      Json args = args_of(call);
      int width = args["width"].get<int>(), height = args["height"].get<int>();
      return answer(plugins::wait_for_main<Json>(call, m_post_to_main, [width, height](auto done) {
        gtk_window_resize(main_window(), width, height);
        facts_when(
            [width, height] {
              int w = 0, h = 0;
              gtk_window_get_size(main_window(), &w, &h);
              return w == width && h == height;
            },
            done);
      }));
    });
    add_command("wait_maximized", RunsOn::pool, [this](Invoke& call) -> CommandResult {
      bool wanted = args_of(call)["maximized"].get<bool>();
      return answer(plugins::wait_for_main<Json>(call, m_post_to_main, [wanted](auto done) {
        facts_when([wanted] { return bool(gtk_window_is_maximized(main_window())) == wanted; },
                   done);
      }));
    });
    add_command("prefer_dark", RunsOn::main, [](Invoke& call) -> CommandResult {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                   args_of(call)["dark"].get<bool>() ? TRUE : FALSE, nullptr);
      return nullptr;
    });
    add_command("drag_file", RunsOn::main, [](Invoke& call) -> CommandResult {
      auto started = drag_from_another_application(args_of(call)["path"].get<std::string>());
      if (!started) return make_error(started.error());
      return nullptr;
    });
    add_command("close_window", RunsOn::main, [](Invoke&) -> CommandResult {
      // Closed once the answer is on its way.
      g_idle_add(
          [](gpointer) -> gboolean {
            if (GtkWindow* window = main_window()) gtk_window_close(window);
            return G_SOURCE_REMOVE;
          },
          nullptr);
      return nullptr;
    });
  }

  Result<void> setup(PluginContext& context) override {
    m_post_to_main = context.post_to_main;
    return {};
  }

 private:
  static CommandResult answer(Result<Json> facts) {
    if (!facts) return std::move(facts).take_error();
    return std::move(facts).value();
  }

  plugins::MainPoster m_post_to_main;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_drop_path = argv[1];
  AppBuilder builder = orvanel::assemble_builder();
  builder.plugin(std::make_unique<WindowTestPlugin>());
  GeneratedContext context = orvanel::build_context(orvanel::context::embedded_asset_table());
  // The test plugin passes from any page; everything else meets the real check.
  AccessCheck real_check = make_acl_access_check(context.permissions);
  builder.access_check([real_check](const std::string& command, const InvokeMessage& message) {
    if (command.starts_with("plugin:wintest|")) return AccessDecision{true, nullptr};
    return real_check(command, message);
  });
  orvanel::build_and_run(std::move(builder), std::move(context));
}
