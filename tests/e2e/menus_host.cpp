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
  for (GList* it = children; it && !found; it = it->next) found = find_item(GTK_WIDGET(it->data), label);
  g_list_free(children);
  return found;
}

GtkWidget* find_shown_item(const std::string& label) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* it = toplevels; it && !found; it = it->next) found = find_item(GTK_WIDGET(it->data), label);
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

// Runs xdotool with `args`, answering once it has finished.
void run_xdotool(std::vector<std::string> args, InvokeResolver resolver) {
  args.insert(args.begin(), "xdotool");
  std::vector<gchar*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                     nullptr, nullptr, &pid, &error)) {
    resolver.reject(std::string("xdotool: ") + error->message);
    g_error_free(error);
    return;
  }
  g_child_watch_add(pid, [](GPid child, gint, gpointer data) {
    g_spawn_close_pid(child);
    auto* answer = static_cast<InvokeResolver*>(data);
    answer->resolve(nullptr);
    delete answer;
  }, new InvokeResolver(std::move(resolver)));
}

bool is_fullscreen() {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(main_host()->window()));
  return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
}

class MenusTestPlugin final : public Plugin {
 public:
  const std::string& name() const override { return m_name; }

  bool handle(const std::string& command, Invoke& call) override {
    const Json* args = std::get_if<Json>(&call.message.body);
    if (command == "report") {
      std::printf("MENUS %s %s %s\n", (*args)["name"].get<std::string>().c_str(),
                  (*args)["ok"].get<bool>() ? "ok" : "FAIL", (*args)["detail"].get<std::string>().c_str());
      std::fflush(stdout);
      call.resolver.resolve(nullptr);
    } else if (command == "say") {
      std::printf("MENUS-SAY %s\n", (*args)["line"].get<std::string>().c_str());
      std::fflush(stdout);
      call.resolver.resolve(nullptr);
    } else if (command == "download_url") {
      call.resolver.resolve(g_download_url);
    } else if (command == "folder") {
      call.resolver.resolve(g_folder);
    } else if (command == "file_size") {
      struct stat info {};
      std::string path = (*args)["path"];
      call.resolver.resolve(::stat(path.c_str(), &info) == 0 ? Json(info.st_size) : Json(nullptr));
    } else if (command == "focus") {
      gtk_window_present(main_host()->window());
      gtk_widget_grab_focus(GTK_WIDGET(main_host()->webview()));
      call.resolver.resolve(nullptr);
    } else if (command == "keys") {
      std::vector<std::string> keys{"key", "--clearmodifiers", "--delay", "120"};
      for (const auto& key : (*args)["keys"]) keys.push_back(key.get<std::string>());
      run_xdotool(std::move(keys), call.resolver);
    } else if (command == "type") {
      run_xdotool({"type", "--delay", "60", (*args)["text"].get<std::string>()}, call.resolver);
    } else if (command == "click_item") {
      GtkWidget* item = find_shown_item((*args)["label"].get<std::string>());
      if (!item) {
        call.resolver.reject("no shown menu item \"" + (*args)["label"].get<std::string>() + "\"");
        return true;
      }
      auto [x, y] = screen_origin(item);
      x += gtk_widget_get_allocated_width(item) / 2;
      y += gtk_widget_get_allocated_height(item) / 2;
      run_xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1"},
                  call.resolver);
    } else if (command == "item_shown") {
      call.resolver.resolve(find_shown_item((*args)["label"].get<std::string>()) != nullptr);
    } else if (command == "popup_origin") {
      // Where the open context menu sits, relative to the webview's content.
      GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(main_host()->webview()));
      GtkWidget* menu = menus ? GTK_WIDGET(g_list_last(menus)->data) : nullptr;
      if (!menu || !gtk_widget_get_mapped(menu)) {
        call.resolver.resolve(nullptr);
        return true;
      }
      auto [mx, my] = screen_origin(menu);
      auto [vx, vy] = screen_origin(GTK_WIDGET(main_host()->webview()));
      call.resolver.resolve(Json{{"x", mx - vx}, {"y", my - vy}});
    } else if (command == "fullscreen") {
      call.resolver.resolve(is_fullscreen());
    } else {
      return false;
    }
    return true;
  }

 private:
  std::string m_name = "menutest";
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
