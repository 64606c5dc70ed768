// The client as assembled for production, serving the window test pages, plus
// a test plugin "wintest" through which the pages report their checks
// ("WIN <name> <ok|FAIL> <detail>" on standard output) and ask GTK itself
// about the window, change the GTK dark preference and drag a file onto the
// webview from a real GTK drag source, driven by xdotool.
#include <cstdio>
#include <string>

#include "framework/args.h"
#include "framework/gtk/webkit_compat.h"
#include "framework/gtk/webview_host.h"
#include "framework/gtk/window_registry.h"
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
  if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_get_origin(surface, &x, &y);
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

// A small window holding a drag source that offers one file.
struct DragSource {
  GtkWidget* window = nullptr;
  std::string uri;
};

DragSource& drag_source() {
  static DragSource source;
  return source;
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  const gchar* uris[] = {drag_source().uri.c_str(), nullptr};
  gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
}

void show_drag_source(const std::string& path) {
  DragSource& source = drag_source();
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  source.uri = uri;
  g_free(uri);
  if (source.window != nullptr) return;
  source.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(source.window), 120, 120);
  gtk_window_move(GTK_WINDOW(source.window), 1500, 100);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(source.window), box);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  gtk_widget_show_all(source.window);
}

// The centre of `widget` on the screen.
std::pair<int, int> screen_centre(GtkWidget* widget) {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(widget)), &x, &y);
  int wx = 0, wy = 0;
  gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &wx, &wy);
  return {x + wx + gtk_widget_get_allocated_width(widget) / 2, y + wy + gtk_widget_get_allocated_height(widget) / 2};
}

// Presses on the source, moves in steps onto the webview and lets go there;
// runs beside the main loop, which must keep serving both ends of the drag.
void drag_onto_webview() {
  auto [sx, sy] = screen_centre(gtk_bin_get_child(GTK_BIN(drag_source().window)));
  auto [tx, ty] = screen_centre(GTK_WIDGET(gtk::find_window("main")->webview()));
  std::vector<std::string> args = {"xdotool", "mousemove", "--sync", std::to_string(sx), std::to_string(sy),
                                   "sleep", "0.3", "mousedown", "1", "sleep", "0.2"};
  for (int step = 1; step <= 8; ++step) {
    args.insert(args.end(), {"mousemove", std::to_string(sx + (tx - sx) * step / 8),
                             std::to_string(sy + (ty - sy) * step / 8), "sleep", "0.15"});
  }
  args.insert(args.end(), {"mousemove", std::to_string(tx + 7), std::to_string(ty + 5), "sleep", "0.4",
                           "mouseup", "1"});
  std::vector<gchar*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "xdotool: %s\n", error->message);
    g_error_free(error);
  }
}

// Answers once `done` holds, or after five seconds with what there is.
void answer_when(InvokeResolver resolver, std::function<bool()> done) {
  struct Pending {
    InvokeResolver resolver;
    std::function<bool()> done;
    int polls_left;
  };
  auto* pending = new Pending{std::move(resolver), std::move(done), 100};
  g_timeout_add(50, [](gpointer data) -> gboolean {
    auto* wait = static_cast<Pending*>(data);
    if (!wait->done() && --wait->polls_left > 0) return G_SOURCE_CONTINUE;
    wait->resolver.resolve(gtk_facts());
    delete wait;
    return G_SOURCE_REMOVE;
  }, pending);
}

class WindowTestPlugin final : public Plugin {
 public:
  const std::string& name() const override { return m_name; }

  bool handle(const std::string& command, Invoke& call) override {
    const Json* args = std::get_if<Json>(&call.message.body);
    if (command == "report") {
      std::printf("WIN %s %s %s\n", (*args)["name"].get<std::string>().c_str(),
                  (*args)["ok"].get<bool>() ? "ok" : "FAIL", (*args)["detail"].get<std::string>().c_str());
      std::fflush(stdout);
      call.resolver.resolve(nullptr);
    } else if (command == "drop_path") {
      call.resolver.resolve(g_drop_path);
    } else if (command == "gtk_facts") {
      call.resolver.resolve(gtk_facts());
    } else if (command == "gtk_resize") {
      int width = (*args)["width"].get<int>(), height = (*args)["height"].get<int>();
      gtk_window_resize(main_window(), width, height);
      answer_when(call.resolver, [width, height] {
        int w = 0, h = 0;
        gtk_window_get_size(main_window(), &w, &h);
        return w == width && h == height;
      });
    } else if (command == "wait_maximized") {
      bool wanted = (*args)["maximized"].get<bool>();
      answer_when(call.resolver, [wanted] { return bool(gtk_window_is_maximized(main_window())) == wanted; });
    } else if (command == "prefer_dark") {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                   (*args)["dark"].get<bool>() ? TRUE : FALSE, nullptr);
      call.resolver.resolve(nullptr);
    } else if (command == "drag_file") {
      show_drag_source((*args)["path"].get<std::string>());
      // The source window must be mapped and placed before the pointer goes there.
      auto* resolver = new InvokeResolver(call.resolver);
      g_timeout_add(700, [](gpointer data) -> gboolean {
        drag_onto_webview();
        auto* answer = static_cast<InvokeResolver*>(data);
        answer->resolve(nullptr);
        delete answer;
        return G_SOURCE_REMOVE;
      }, resolver);
    } else if (command == "close_window") {
      call.resolver.resolve(nullptr);
      if (drag_source().window) gtk_widget_destroy(drag_source().window);
      gtk_window_close(main_window());
    } else {
      return false;
    }
    return true;
  }

 private:
  std::string m_name = "wintest";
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
