// Tray icons as StatusNotifierItems on the session bus (the freedesktop
// status-notifier protocol, spoken with GIO's GDBus): each icon has a
// connection and a bus name of its own and registers with the desktop's
// org.kde.StatusNotifierWatcher; removing the icon closes its connection,
// which the watcher sees as the item going away. Where no watcher runs,
// creating an icon fails with kNoTrayService. The icon's menu is a GTK menu
// popped up at the pointer when the desktop asks for it. Main thread.
#pragma once

#include <memory>
#include <string_view>

#include "framework/gtk/gtk_menu.h"
#include "framework/plugins/tray_plugin.h"

namespace orvanel::framework::gtk {

inline constexpr std::string_view kNoTrayService =
    "no tray service is running: the desktop has no StatusNotifierWatcher on the session bus";

std::shared_ptr<plugins::TrayBackend> make_gtk_tray_backend(std::shared_ptr<GtkMenuBackend> menus);

}  // namespace orvanel::framework::gtk
