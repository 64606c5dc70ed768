// The window's guard over what its webview loads (navigation_policy.h), and
// its recovery from a lost web process:
// - a navigation or a new-window request of the pages is loaded, handed to
//   the opener plugin ("plugin:opener|open_url", as a call of the page, so
//   that the opener's URL scope decides), handed to the deep-link plugin, or
//   refused with a log line;
// - an application page is not loaded into a frame below another page;
// - when the web process ends, the cause is logged at error level and the
//   start page is loaded again.
// Main thread only.
#pragma once

#include <string>

#include "framework/application.h"
#include "framework/gtk/webkit_compat.h"

namespace orvanel::framework::gtk {

// Installs the guard on `view`, the webview of the window `settings` made;
// it lives as long as the view.
void guard_navigation(Application& app, WebKitWebView* view, const WindowSettings& settings);

// The client's own load of any URL, which the guard lets through (the pages
// cannot reach this). Tests put outside pages into the window this way.
void load_as_embedder(WebKitWebView* view, const std::string& uri);

}  // namespace orvanel::framework::gtk
