/*
 * Tells a page about files dragged onto a webview by watching four drag signals on it and letting
 * each go on to WebKit. One DropWatch per webview carries the state the handlers share. The
 * webview's object data owns it and end_watch frees it. A drag is entered only when
 * drag-data-received yields local paths; motion then reports "over" for that same drag context.
 * GTK's leave is deferred to an idle callback so that a drop that follows can cancel it. A drop,
 * or a leave that really happens, is reported and then resets the watch for the next drag.
 */
#include "framework/gtk/gtk_drop.h"

#include <string>
#include <vector>

#include "framework/gtk/webkit_compat.h"
#include "framework/gtk/webview_host.h"
#include "framework/plugins/window_plugin.h"

namespace orvanel::framework::gtk {
namespace {

using namespace plugins;

// Handed as user data to every handler, so all of them see one drag's state; it lives as long as
// the webview's object data.
struct DropWatch {
  WebviewHost* host = nullptr;
  EventHub* events = nullptr;
  GdkDragContext* context = nullptr;  // the drag being told, not owned
  std::vector<std::string> paths;
  // True once an enter was emitted for `context`; over, drop and leave are only told while it
  // holds.
  bool entered = false;
  // Last position from drag-motion in widget coordinates; the enter payload uses it, not the
  // coordinates that drag-data-received passes.
  int x = 0, y = 0;
  // Id of the pending idle leave source, 0 when none is queued.
  guint leave_idle = 0;
};

double scale_of(const DropWatch& watch) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(watch.host->webview()));
}

void emit(const DropWatch& watch, std::string_view event, const Json& payload) {
  watch.events->emit(std::string(event), payload);
}

// Position and any pending leave source are kept; only the drag's identity and paths are cleared.
void reset(DropWatch& watch) {
  watch.context = nullptr;
  watch.paths.clear();
  watch.entered = false;
}

// The local paths of a text/uri-list; other URIs are left out.
std::vector<std::string> file_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  // The list ends at a null entry; g_filename_from_uri gives null for a non-file URI, which is
  // then skipped.
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path == nullptr) continue;
    paths.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  return paths;
}

void on_data_received(GtkWidget*, GdkDragContext* context, int, int, GtkSelectionData* data, guint,
                      guint, gpointer self) {
  auto* watch = static_cast<DropWatch*>(self);
  // The data may be delivered again during the same drag; once this context has been entered,
  // nothing is emitted again.
  if (watch->entered && watch->context == context) return;
  std::vector<std::string> paths = file_paths(data);
  // A drag with no local files never becomes entered, so its motion, drop and leave stay silent.
  if (paths.empty()) return;
  watch->context = context;
  watch->paths = std::move(paths);
  watch->entered = true;
  emit(*watch, kDragEnter,
       drag_payload(watch->host->label(), &watch->paths, watch->x, watch->y, scale_of(*watch)));
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, int x, int y, guint, gpointer self) {
  auto* watch = static_cast<DropWatch*>(self);
  if (watch->leave_idle != 0) {
    // Back in before the leave was told: the drag goes on.
    g_source_remove(watch->leave_idle);
    watch->leave_idle = 0;
  }
  // Compared before storing, so "over" is sent only when the point actually changes.
  bool moved = x != watch->x || y != watch->y;
  watch->x = x;
  watch->y = y;
  if (watch->entered && watch->context == context && moved)
    emit(*watch, kDragOver, drag_payload(watch->host->label(), nullptr, x, y, scale_of(*watch)));
  return FALSE;  // the webview handles the motion itself
}

gboolean tell_leave(gpointer self) {
  auto* watch = static_cast<DropWatch*>(self);
  // Cleared first because returning G_SOURCE_REMOVE ends this source, and the id must not be
  // removed again later.
  watch->leave_idle = 0;
  if (watch->entered) emit(*watch, kDragLeave, drag_leave_payload(watch->host->label()));
  reset(*watch);
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  auto* watch = static_cast<DropWatch*>(self);
  // GTK sends a leave right before every drop: told only when no drop follows.
  if (watch->entered && watch->leave_idle == 0) watch->leave_idle = g_idle_add(tell_leave, watch);
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, int x, int y, guint, gpointer self) {
  auto* watch = static_cast<DropWatch*>(self);
  // A drop arriving just after GTK's leave cancels that leave, so the page gets a drop and no
  // leave.
  if (watch->leave_idle != 0) {
    g_source_remove(watch->leave_idle);
    watch->leave_idle = 0;
  }
  if (watch->entered && watch->context == context)
    emit(*watch, kDragDrop,
         drag_payload(watch->host->label(), &watch->paths, x, y, scale_of(*watch)));
  reset(*watch);
  return FALSE;  // the webview performs the drop for the page
}

void end_watch(gpointer self) {
  auto* watch = static_cast<DropWatch*>(self);
  // The queued leave holds this pointer, so it is removed before the delete and never runs on
  // freed memory.
  if (watch->leave_idle != 0) g_source_remove(watch->leave_idle);
  delete watch;
}

}  // namespace

void watch_file_drops(WebviewHost& host, EventHub& events) {
  auto* watch = new DropWatch{};
  watch->host = &host;
  watch->events = &events;
  GObject* view = G_OBJECT(host.webview());
  // Ties the watch's lifetime to the webview: end_watch runs when the object data is dropped.
  g_object_set_data_full(view, "orvanel-file-drops", watch, end_watch);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), watch);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), watch);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), watch);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), watch);
}

}  // namespace orvanel::framework::gtk
