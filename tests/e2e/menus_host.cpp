// The client as assembled for production, serving the menu test pages, plus
// a test plugin "menutest" through which the pages report their checks
// ("MENUS <name> <ok|FAIL> <detail>" on standard output), press keys and
// click menu items with xdotool, and ask GTK about the window and its menus.
// The arguments: a folder the page may use, and the URL of a download that
// never ends.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/gtk/webkit_compat.h"
#include "framework/gtk/webview_host.h"
#include "framework/gtk/window_registry.h"
#include "framework/plugins/plugin_commands.h"
#include "lib/run.h"

namespace {

using namespace orvanel::framework;

std::string g_folder;
std::string g_download_url;

gtk::WebviewHost* main_host() { return gtk::find_window("main"); }

// The first shown menu item with `label`: in the window's menu bar or in an
// open menu.
GtkWidget* find_item(GtkWidget* widget, const std::string& label) {
  if (!gtk_widget_get_mapped(widget)) return nullptr;
  if (GTK_IS_MENU_ITEM(widget)) {
    const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
    if (text && label == text) return widget;
    // Icon items hold their label in a box.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (child && GTK_IS_CONTAINER(child)) {
      GList* parts = gtk_container_get_children(GTK_CONTAINER(child));
      for (GList* it = parts; it; it = it->next)
        if (GTK_IS_LABEL(it->data) && label == gtk_label_get_text(GTK_LABEL(it->data))) {
          g_list_free(parts);
          return widget;
        }
      g_list_free(parts);
    }
  }
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* it = children; it && !found; it = it->next)
    found = find_item(GTK_WIDGET(it->data), label);
  g_list_free(children);
  return found;
}

GtkWidget* find_shown_item(const std::string& label) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* it = toplevels; it && !found; it = it->next)
    found = find_item(GTK_WIDGET(it->data), label);
  g_list_free(toplevels);
  return found;
}

std::pair<int, int> screen_origin(GtkWidget* widget) {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(widget)), &x, &y);
  int wx = 0, wy = 0;
  gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &wx, &wy);
  return {x + wx, y + wy};
}

// Runs xdotool with `args` and waits until it has finished (pool only).
Result<void> run_xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  std::vector<gchar*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    nullptr, nullptr, &error)) {
    std::string message = std::string("xdotool: ") + error->message;
    g_error_free(error);
    return make_error(message);
  }
  return {};
}

CommandResult xdotool_answer(std::vector<std::string> args) {
  auto ran = run_xdotool(std::move(args));
  if (!ran) return make_error(ran.error());
  return nullptr;
}

bool is_fullscreen() {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(main_host()->window()));
  return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
}

// A copy, so that a missing key reads as null instead of failing an assertion.
Json args_of(const Invoke& call) { return std::get<Json>(call.message.body); }

class MenusTestPlugin final : public Plugin {
 public:
  MenusTestPlugin() : Plugin("menutest") {
    add_command("report", RunsOn::main, [](Invoke& call) -> CommandResult {
      Json args = args_of(call);
      std::printf("MENUS %s %s %s\n", args["name"].get<std::string>().c_str(),
                  args["ok"].get<bool>() ? "ok" : "FAIL",
                  args["detail"].get<std::string>().c_str());
      std::fflush(stdout);
      return nullptr;
    });
    add_command("say", RunsOn::main, [](Invoke& call) -> CommandResult {
      std::printf("MENUS-SAY %s\n", args_of(call)["line"].get<std::string>().c_str());
      std::fflush(stdout);
      return nullptr;
    });
    add_command("download_url", RunsOn::main,
                [](Invoke&) -> CommandResult { return g_download_url; });
    add_command("folder", RunsOn::main, [](Invoke&) -> CommandResult { return g_folder; });
    add_command("file_size", RunsOn::main, [](Invoke& call) -> CommandResult {
      struct stat info {};
      std::string path = args_of(call)["path"];
      return ::stat(path.c_str(), &info) == 0 ? Json(info.st_size) : Json(nullptr);
    });
    add_command("focus", RunsOn::main, [](Invoke&) -> CommandResult {
      gtk_window_present(main_host()->window());
      gtk_widget_grab_focus(GTK_WIDGET(main_host()->webview()));
      return nullptr;
    });
    // xdotool waits on the pool while the main loop answers the X server.
    add_command("keys", RunsOn::pool, [](Invoke& call) {
      Json args = args_of(call);
      std::vector<std::string> keys{"key", "--clearmodifiers", "--delay", "120"};
      for (const auto& key : args["keys"]) keys.push_back(key.get<std::string>());
      return xdotool_answer(std::move(keys));
    });
    add_command("type", RunsOn::pool, [](Invoke& call) {
      return xdotool_answer({"type", "--delay", "60", args_of(call)["text"].get<std::string>()});
    });
    add_command("click_item", RunsOn::pool, [this](Invoke& call) -> CommandResult {
      std::string label = args_of(call)["label"];
      // Where the item's middle is on the screen, asked on the main thread.
      auto point =
          plugins::wait_for_main<std::pair<int, int>>(call, m_post_to_main, [label](auto done) {
            GtkWidget* item = find_shown_item(label);
            if (!item) return done(make_error("no shown menu item \"" + label + "\""));
            auto [x, y] = screen_origin(item);
            done(std::pair{x + gtk_widget_get_allocated_width(item) / 2,
                           y + gtk_widget_get_allocated_height(item) / 2});
          });
      if (!point) return std::move(point).take_error();
      return xdotool_answer({"mousemove", "--sync", std::to_string(point->first),
                             std::to_string(point->second), "sleep", "0.2", "click", "1"});
    });
    add_command("item_shown", RunsOn::main, [](Invoke& call) -> CommandResult {
      return find_shown_item(args_of(call)["label"].get<std::string>()) != nullptr;
    });
    add_command("popup_origin", RunsOn::main, [](Invoke&) -> CommandResult {
      // Where the open context menu sits, relative to the webview's content.
      GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(main_host()->webview()));
      GtkWidget* menu = menus ? GTK_WIDGET(g_list_last(menus)->data) : nullptr;
      if (!menu || !gtk_widget_get_mapped(menu)) return nullptr;
      auto [mx, my] = screen_origin(menu);
      auto [vx, vy] = screen_origin(GTK_WIDGET(main_host()->webview()));
      return Json{{"x", mx - vx}, {"y", my - vy}};
    });
    add_command("fullscreen", RunsOn::main,
                [](Invoke&) -> CommandResult { return is_fullscreen(); });
  }

  Result<void> setup(PluginContext& context) override {
    m_post_to_main = context.post_to_main;
    return {};
  }

 private:
  plugins::MainPoster m_post_to_main;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_folder = argv[1];
  if (argc > 2) g_download_url = argv[2];
  AppBuilder builder = orvanel::assemble_builder();
  builder.plugin(std::make_unique<MenusTestPlugin>());
  GeneratedContext context = orvanel::build_context(orvanel::context::embedded_asset_table());
  // The test plugin passes from any page; everything else meets the real check.
  AccessCheck real_check = make_acl_access_check(context.permissions);
  builder.access_check([real_check](const std::string& command, const InvokeMessage& message) {
    if (command.starts_with("plugin:menutest|")) return AccessDecision{true, nullptr};
    return real_check(command, message);
  });
  orvanel::build_and_run(std::move(builder), std::move(context));
}
