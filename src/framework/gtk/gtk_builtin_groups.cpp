#include "framework/gtk/gtk_builtin_groups.h"

#include "framework/gtk/gtk_image.h"
#include "framework/gtk/gtk_window.h"

namespace orvanel::framework::gtk {

std::vector<std::unique_ptr<Plugin>> make_gtk_builtin_groups(Application& app) {
  std::vector<std::unique_ptr<Plugin>> groups;
  groups.push_back(plugins::make_window_plugin(make_gtk_window_backend(app)));
  groups.push_back(plugins::make_webview_plugin(make_gtk_webview_backend()));
  // An image path is read only where the fs plugin's own scope lets the page
  // read, as the capability defines it.
  groups.push_back(plugins::make_image_plugin(
      &decode_image, plugins::fs_read_access(make_acl_access_check(app.context().permissions))));
  return groups;
}

}  // namespace orvanel::framework::gtk
