// The window events pages may listen to (names in plugins/window_plugin.h):
// resized, moved, focus changed, scale changed, close requested for the window
// of `host`, and theme changed for every window when the GTK dark preference
// changes. Signals are connected once per window; a burst of configure events
// is read once, when the main loop is idle, and only a change is emitted.
// Main thread; the watch ends with the window.
#pragma once

#include "framework/config.h"
#include "framework/events.h"

namespace orvanel::framework::gtk {

class WebviewHost;

void watch_window_events(WebviewHost& host, EventHub& events, const WindowSettings& settings);

}  // namespace orvanel::framework::gtk
