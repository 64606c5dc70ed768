/*
 * Turns GTK signals on one window into page events through a heap Watch that holds the host, the
 * hub, a copy of the settings, the last geometry seen and the id of a pending idle read. The Watch
 * is stored as data on the window, so end_watch frees it when the window object goes. Configure
 * events only schedule one idle compare_geometry, which emits resized or moved when the size or
 * position has changed since the last read. The theme handler is connected on the default
 * GtkSettings once per process.
 */
#include "framework/gtk/gtk_window_events.h"

#include "framework/gtk/gtk_window.h"
#include "framework/gtk/webkit_compat.h"
#include "framework/gtk/webview_host.h"
#include "framework/gtk/window_registry.h"

namespace orvanel::framework::gtk {
namespace {

using namespace plugins;

// The settings are a copy, so later reads do not depend on the caller's object; idle is 0 when no
// read is pending.
struct Watch {
  WebviewHost* host;
  EventHub* events;
  WindowSettings settings;
  WindowFacts last;
  guint idle = 0;
};

void emit(const Watch& watch, std::string_view event, const Json& payload) {
  watch.events->emit(std::string(event), payload);
}

gboolean compare_geometry(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  // Cleared first: the source ends with this call, so end_watch must not remove it, and a
  // configure event during the emits can schedule a fresh read.
  watch->idle = 0;
  WindowFacts now = window_facts(*watch->host, &watch->settings);
  const std::string& label = watch->host->label();
  // Size is the inner one and position the outer one; e.g. a width going from 800 to 820 at the
  // same x and y emits only resized.
  if (now.inner.width != watch->last.inner.width || now.inner.height != watch->last.inner.height)
    emit(*watch, kWindowResized, resized_payload(label, now));
  if (now.outer.x != watch->last.outer.x || now.outer.y != watch->last.outer.y)
    emit(*watch, kWindowMoved, moved_payload(label, now));
  // The snapshot is updated even when nothing changed, so each later read is compared with the
  // latest state.
  watch->last = std::move(now);
  return G_SOURCE_REMOVE;
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  // GTK settles the window's size after this event: read it once idle.
  if (watch->idle == 0) watch->idle = g_idle_add(compare_geometry, watch);
  // FALSE lets other handlers and GTK's own handling of the event run.
  return FALSE;
}

void on_active(GObject*, GParamSpec*, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  emit(*watch, kWindowFocusChanged,
       focus_payload(watch->host->label(), gtk_window_is_active(watch->host->window())));
}

void on_scale(GObject*, GParamSpec*, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  WindowFacts now = window_facts(*watch->host, &watch->settings);
  emit(*watch, kWindowScaleChanged, scale_payload(watch->host->label(), now));
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  emit(*watch, kWindowCloseRequested, close_requested_payload(watch->host->label()));
  return FALSE;  // the window closes as before
}

void end_watch(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  // A pending read is cancelled so that compare_geometry never runs on a freed Watch.
  if (watch->idle != 0) g_source_remove(watch->idle);
  delete watch;
}

// One handler for the whole process; it tells every open window.
void on_theme(GObject*, GParamSpec*, gpointer data) {
  // The hub of the first watch_window_events call in the process.
  auto* events = static_cast<EventHub*>(data);
  Theme theme = current_theme();
  // One event per open window, each with its own label and the same theme.
  for (const WebviewHost* host : all_windows())
    events->emit(std::string(kWindowThemeChanged), theme_payload(host->label(), theme));
}

}  // namespace

void watch_window_events(WebviewHost& host, EventHub& events, const WindowSettings& settings) {
  auto* watch = new Watch{&host, &events, settings, {}, 0};
  // Baseline, so the first read emits only what differs from the window as it was when watched.
  watch->last = window_facts(host, &settings);
  GObject* window = G_OBJECT(host.window());
  g_object_set_data_full(window, "orvanel-window-events", watch, end_watch);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), watch);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), watch);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale), watch);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), watch);

  // Once per process: the hub given on the first call stays the theme handler's target for good.
  static bool theme_watched = false;
  if (!theme_watched) {
    theme_watched = true;
    // With no default settings the flag is still set, so the theme is never watched later.
    if (GtkSettings* gtk_settings = gtk_settings_get_default())
      g_signal_connect(gtk_settings, "notify::gtk-application-prefer-dark-theme",
                       G_CALLBACK(on_theme), &events);
  }
}

}  // namespace orvanel::framework::gtk
