/*
 * Answers the plugin layer's questions about windows, monitors, the cursor, the theme and webviews
 * from GTK and GDK. GtkWindowBackend looks up windows by label in the window registry.
 * window_facts reads a window's title, geometry and state, and takes maximizable and minimizable
 * from the app's window settings. monitor_facts describes each monitor together with its index in
 * the display. GtkWebviewBackend reports one webview per registered window, under that window's
 * label.
 */
#include "framework/gtk/gtk_window.h"

#include "framework/gtk/webkit_compat.h"
#include "framework/gtk/webview_host.h"
#include "framework/gtk/window_registry.h"

namespace orvanel::framework::gtk {
namespace {

using plugins::LogicalRect;
using plugins::MonitorFacts;

LogicalRect rect_of(const GdkRectangle& rect) {
  return LogicalRect{double(rect.x), double(rect.y), double(rect.width), double(rect.height)};
}

MonitorFacts monitor_facts(GdkMonitor* monitor, int index) {
  MonitorFacts facts;
  const char* model = gdk_monitor_get_model(monitor);
  // A monitor that reports no model gets a 1-based name: index 0 becomes "monitor 1".
  facts.name = model && *model ? model : "monitor " + std::to_string(index + 1);
  facts.scale_factor = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle rect{};
  gdk_monitor_get_geometry(monitor, &rect);
  facts.area = rect_of(rect);
  // The work area is the geometry minus what panels and docks reserve.
  gdk_monitor_get_workarea(monitor, &rect);
  facts.work_area = rect_of(rect);
  return facts;
}

// Index of the monitor in the display's list; a monitor not found there counts as index 0.
int monitor_index(GdkDisplay* display, GdkMonitor* monitor) {
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i)
    if (gdk_display_get_monitor(display, i) == monitor) return i;
  return 0;
}

std::optional<MonitorFacts> described(GdkMonitor* monitor) {
  if (monitor == nullptr) return std::nullopt;
  return monitor_facts(monitor, monitor_index(gdk_monitor_get_display(monitor), monitor));
}

// First settings entry whose label matches, or null when the window has none; window_facts then
// treats maximizable and minimizable as true.
const WindowSettings* settings_of(const Application& app, std::string_view label) {
  for (const WindowSettings& settings : app.context().config.app.windows)
    if (settings.label == label) return &settings;
  return nullptr;
}

class GtkWindowBackend final : public plugins::WindowBackend {
 public:
  // Keeps a reference to the app, which must outlive the backend, to read its window settings.
  explicit GtkWindowBackend(const Application& app) : m_app(app) {}

  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const WebviewHost* host : all_windows()) labels.push_back(host->label());
    return labels;
  }

  // No facts for a label with no open window.
  std::optional<plugins::WindowFacts> window(std::string_view label) const override {
    const WebviewHost* host = find_window(label);
    if (host == nullptr) return std::nullopt;
    return window_facts(*host, settings_of(m_app, label));
  }

  std::vector<MonitorFacts> monitors() const override {
    std::vector<MonitorFacts> list;
    GdkDisplay* display = gdk_display_get_default();
    // With no default display the list is empty.
    if (display == nullptr) return list;
    int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i)
      list.push_back(monitor_facts(gdk_display_get_monitor(display, i), i));
    return list;
  }

  std::optional<MonitorFacts> primary_monitor() const override {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // X servers without RandR name no primary: the first monitor stands in.
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
      monitor = gdk_display_get_monitor(display, 0);
    return described(monitor);
  }

  std::optional<MonitorFacts> monitor_of_window(std::string_view label) const override {
    const WebviewHost* host = find_window(label);
    if (host == nullptr) return std::nullopt;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(host->window()));
    if (window == nullptr) return std::nullopt;
    // No monitor while the window is not realized.
    return described(gdk_display_get_monitor_at_window(gdk_window_get_display(window), window));
  }

  std::optional<MonitorFacts> monitor_at(double x, double y) const override {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    // Coordinates are truncated toward zero. The containment test below is half-open: on a
    // 1920-wide monitor at x 0, the point x 1920 belongs to the monitor to its right, if there is
    // one.
    int px = static_cast<int>(x), py = static_cast<int>(y);
    int count = gdk_display_get_n_monitors(display);
    // gdk_display_get_monitor_at_point answers the nearest monitor for a
    // point outside them all; a page asking about a point wants none then.
    for (int i = 0; i < count; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle rect{};
      gdk_monitor_get_geometry(monitor, &rect);
      if (px >= rect.x && py >= rect.y && px < rect.x + rect.width && py < rect.y + rect.height)
        return monitor_facts(monitor, i);
    }
    return std::nullopt;
  }

  std::optional<plugins::CursorFacts> cursor() const override {
    GdkDisplay* display = gdk_display_get_default();
    // A missing display, seat or pointer gives no answer, so display is non-null wherever it is
    // used below.
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    // The scale is that of the monitor under the pointer, or 1.0 when none is found.
    return plugins::CursorFacts{double(x), double(y),
                                monitor ? double(gdk_monitor_get_scale_factor(monitor)) : 1.0};
  }

  plugins::Theme theme() const override { return current_theme(); }

  // Fails with a message when no window has the label; otherwise switches between maximized and
  // not.
  Result<void> toggle_maximize(std::string_view label) override {
    WebviewHost* host = find_window(label);
    if (host == nullptr) return make_error("window \"" + std::string(label) + "\" is not open");
    if (gtk_window_is_maximized(host->window()))
      gtk_window_unmaximize(host->window());
    else
      gtk_window_maximize(host->window());
    return {};
  }

 private:
  const Application& m_app;
};

class GtkWebviewBackend final : public plugins::WebviewBackend {
 public:
  // Both the label and the window label are the window's label, one webview per window.
  std::vector<plugins::WebviewFacts> webviews() const override {
    std::vector<plugins::WebviewFacts> list;
    for (const WebviewHost* host : all_windows()) {
      GtkWidget* view = GTK_WIDGET(host->webview());
      plugins::WebviewFacts facts;
      facts.label = host->label();
      facts.window_label = host->label();
      facts.scale_factor = gtk_widget_get_scale_factor(view);
      // Measured from the window's content area, whatever boxes (a menu bar)
      // the webview sits in.
      int x = 0, y = 0;
      gtk_widget_translate_coordinates(view, GTK_WIDGET(host->window()), 0, 0, &x, &y);
      facts.bounds = LogicalRect{double(x), double(y), double(gtk_widget_get_allocated_width(view)),
                                 double(gtk_widget_get_allocated_height(view))};
      list.push_back(std::move(facts));
    }
    return list;
  }
};

}  // namespace

// The size comes from gtk_window_get_size. Position, frame and state need the GdkWindow, so an
// unrealized window reports an outer rect equal to the inner one, an inner position left at its
// default, and no state flags.
plugins::WindowFacts window_facts(const WebviewHost& host, const WindowSettings* settings) {
  GtkWindow* window = host.window();
  GtkWidget* widget = GTK_WIDGET(window);
  plugins::WindowFacts facts;
  const char* title = gtk_window_get_title(window);
  facts.title = title ? title : "";
  facts.scale_factor = gtk_widget_get_scale_factor(widget);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  facts.inner.width = width;
  facts.inner.height = height;
  facts.outer = facts.inner;
  GdkWindow* surface = gtk_widget_get_window(widget);
  // Zero state: without a surface, always on top, full screen and minimized all read false.
  GdkWindowState state = GdkWindowState(0);
  if (surface != nullptr) {
    int x = 0, y = 0;
    gdk_window_get_origin(surface, &x, &y);
    facts.inner.x = x;
    facts.inner.y = y;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    facts.outer = rect_of(frame);
    state = gdk_window_get_state(surface);
  }
  facts.always_on_top = state & GDK_WINDOW_STATE_ABOVE;
  facts.closable = gtk_window_get_deletable(window);
  facts.decorated = gtk_window_get_decorated(window);
  facts.enabled = gtk_widget_get_sensitive(widget);
  facts.focused = gtk_window_is_active(window);
  facts.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
  facts.resizable = gtk_window_get_resizable(window);
  // These two come from the app's settings rather than from GTK, and default to true.
  facts.maximizable = settings ? settings->maximizable : true;
  facts.minimizable = settings ? settings->minimizable : true;
  facts.maximized = gtk_window_is_maximized(window);
  facts.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
  facts.visible = gtk_widget_get_visible(widget);
  return facts;
}

// Light unless GTK settings exist and prefer the dark theme; the theme's name is not read.
plugins::Theme current_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark = FALSE;
  if (settings != nullptr)
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark ? plugins::Theme::dark : plugins::Theme::light;
}

std::shared_ptr<plugins::WindowBackend> make_gtk_window_backend(const Application& app) {
  return std::make_shared<GtkWindowBackend>(app);
}

std::shared_ptr<plugins::WebviewBackend> make_gtk_webview_backend() {
  return std::make_shared<GtkWebviewBackend>();
}

}  // namespace orvanel::framework::gtk
