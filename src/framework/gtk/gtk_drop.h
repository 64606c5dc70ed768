// Files dragged onto a window's webview, told to the pages as the drag
// events of plugins/window_plugin.h (enter with the paths, over with the
// position, drop with the paths, leave).
//
// The webview keeps its own drag handling: these handlers only watch the
// signals and the data WebKit itself asks for, and let every signal go on, so
// a page's HTML drop zone still receives the files. Only drags that carry
// files (a text/uri-list of file URIs) are told. The dropped paths widen no
// scope. Main thread; the watch ends with the webview.
#pragma once

#include "framework/events.h"

namespace orvanel::framework::gtk {

class WebviewHost;

void watch_file_drops(WebviewHost& host, EventHub& events);

}  // namespace orvanel::framework::gtk
