#include "framework/gtk/webkit_web_data.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "framework/gtk/web_process/byte_reply_protocol.h"

namespace orvanel::framework::gtk {
namespace {

// Beside the executable when it has been moved with its module; else the
// build tree's, where the client and the test hosts run from.
std::string web_process_module_folder() {
  std::error_code error;
  const auto beside = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() /
                      web_process::kModuleFolder;
  if (!error && std::filesystem::is_directory(beside, error)) return beside.string();
  return ORVANEL_BUILD_WEB_PROCESS_DIR;
}

}  // namespace

WebKitWebContext* make_web_context(const AppDirs& dirs) {
  // Without base folders WebKit names them after the program, which follows
  // the executable's file name.
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", dirs.webview_data.c_str(),
                                      "base-cache-directory", dirs.webview_cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Without the module large byte replies still arrive, through the fetch.
  webkit_web_context_set_web_extensions_directory(context, web_process_module_folder().c_str());
  return context;
}

}  // namespace orvanel::framework::gtk
