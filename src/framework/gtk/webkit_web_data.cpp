#include "framework/gtk/webkit_web_data.h"

namespace orvanel::framework::gtk {

WebKitWebContext* make_web_context(const AppDirs& dirs) {
  // Without base folders WebKit names them after the program, which follows
  // the executable's file name.
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", dirs.webview_data.c_str(),
                                      "base-cache-directory", dirs.webview_cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

}  // namespace orvanel::framework::gtk
