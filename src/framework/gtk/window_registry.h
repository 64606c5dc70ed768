// The open windows by label, for the commands that act on a window (dialogs,
// window queries, menus). A window registers itself when it is created and
// leaves when it is destroyed. Main thread only.
#pragma once

#include <string_view>
#include <vector>

namespace orvanel::framework::gtk {

class WebviewHost;

void register_window(WebviewHost& host);
void unregister_window(WebviewHost& host);
// Nothing when no open window has the label.
WebviewHost* find_window(std::string_view label);
// In creation order.
const std::vector<WebviewHost*>& all_windows();

}  // namespace orvanel::framework::gtk
