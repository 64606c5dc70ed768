// The window and webview questions of the built-in "window" and "webview"
// groups, answered from the GTK windows of the registry, and the monitors,
// cursor and theme of the default display. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "framework/application.h"
#include "framework/plugins/webview_plugin.h"
#include "framework/plugins/window_plugin.h"

namespace orvanel::framework::gtk {

class WebviewHost;

// What the window of `host` looks like now; `settings` supplies what GTK does
// not keep (whether it may be maximized or minimized).
plugins::WindowFacts window_facts(const WebviewHost& host, const WindowSettings* settings);

// The GTK setting "gtk-application-prefer-dark-theme".
plugins::Theme current_theme();

std::shared_ptr<plugins::WindowBackend> make_gtk_window_backend(const Application& app);
std::shared_ptr<plugins::WebviewBackend> make_gtk_webview_backend();

}  // namespace orvanel::framework::gtk
