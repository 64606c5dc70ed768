// The built-in "menu" and "tray" command groups on GTK, sharing one menu
// model; the assembly hands make_gtk_menu_groups to
// AppBuilder::backend_groups. Icons come as an image id of the "image"
// group, a path that group's "from_path" admits, or a picture file's bytes.
// Main thread.
#pragma once

#include <memory>
#include <vector>

#include "framework/application.h"

namespace orvanel::framework::gtk {

std::vector<std::unique_ptr<Plugin>> make_gtk_menu_groups(Application& app);

}  // namespace orvanel::framework::gtk
