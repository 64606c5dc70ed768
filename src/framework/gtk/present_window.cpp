#include "framework/gtk/present_window.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace orvanel::framework::gtk {

void present_window(GtkWindow* window) {
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // Window managers that prevent focus stealing refuse an activation without
  // a real time: the X server's current time is one.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) timestamp = gdk_x11_get_server_time(gdk_window);
#endif
  gtk_window_present_with_time(window, timestamp);
}

}  // namespace orvanel::framework::gtk
