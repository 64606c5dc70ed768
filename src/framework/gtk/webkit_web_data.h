// The web engine's context of the client's windows: its data (local storage,
// databases, cookies) and cache live in the folders that the application's
// identifier names (AppDirs::webview_data, AppDirs::webview_cache), so that
// they stay the same whatever the executable is called; its web processes
// load the client's module (web_process/). Main thread only.
#pragma once

#include "framework/app_dirs.h"
#include "framework/gtk/webkit_compat.h"

namespace orvanel::framework::gtk {

// A new context (the caller owns the reference).
WebKitWebContext* make_web_context(const AppDirs& dirs);

}  // namespace orvanel::framework::gtk
