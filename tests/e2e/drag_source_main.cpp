// Another application's file drag, as a file manager makes one: a window of
// its own process offering one file as text/uri-list, dragged onto the point
// given (screen coordinates) by xdotool. Ends when the drag has ended.
// Usage: orvanel_drag_source <file> <x> <y>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string g_uri;
int g_target_x = 0, g_target_y = 0;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  const gchar* uris[] = {g_uri.c_str(), nullptr};
  gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
}

// Presses on the source, moves in steps to the target and lets go there.
gboolean start_drag(gpointer box) {
  GtkWidget* widget = GTK_WIDGET(box);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  int sx = x + gtk_widget_get_allocated_width(widget) / 2,
      sy = y + gtk_widget_get_allocated_height(widget) / 2;
  std::vector<std::string> args = {"xdotool",
                                   "mousemove",
                                   "--sync",
                                   std::to_string(sx),
                                   std::to_string(sy),
                                   "sleep",
                                   "0.3",
                                   "mousedown",
                                   "1",
                                   "sleep",
                                   "0.2"};
  for (int step = 1; step <= 8; ++step)
    args.insert(args.end(), {"mousemove", std::to_string(sx + (g_target_x - sx) * step / 8),
                             std::to_string(sy + (g_target_y - sy) * step / 8), "sleep", "0.15"});
  args.insert(args.end(), {"mousemove", std::to_string(g_target_x + 7),
                           std::to_string(g_target_y + 5), "sleep", "0.4", "mouseup", "1"});
  std::vector<gchar*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &error)) {
    std::fprintf(stderr, "xdotool: %s\n", error->message);
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 4) return 2;
  gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  if (uri == nullptr) return 2;
  g_uri = uri;
  g_free(uri);
  g_target_x = std::stoi(argv[2]);
  g_target_y = std::stoi(argv[3]);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), 1500, 100);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) {
                     g_timeout_add(
                         500,
                         [](gpointer) -> gboolean {
                           gtk_main_quit();
                           return G_SOURCE_REMOVE;
                         },
                         nullptr);
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  // Once the window manager has placed the window.
  g_timeout_add(700, start_drag, box);
  // Never outlives a drag that does not happen.
  g_timeout_add_seconds(
      20,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  return 0;
}
