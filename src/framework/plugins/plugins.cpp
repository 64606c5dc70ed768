#include "framework/plugins/plugins.h"

#include "framework/plugins/deep_link_plugin.h"
#include "framework/plugins/log_plugin.h"
#include "framework/plugins/opener_plugin.h"
#include "framework/plugins/shell_plugin.h"

namespace orvanel::framework::plugins {

std::unique_ptr<Plugin> make_log_plugin() { return make_log_plugin_with(LogPluginSettings{}); }
std::unique_ptr<Plugin> make_shell_plugin() { return make_shell_plugin(ShellPluginOptions{}); }
std::unique_ptr<Plugin> make_opener_plugin() { return make_opener_plugin(OpenerPluginOptions{}); }
std::unique_ptr<Plugin> make_deep_link_plugin() { return make_deep_link_plugin(DeepLinkOptions{}); }

// make_fs_plugin and make_http_plugin live beside their plugins;
// make_dialog_plugin and make_notification_plugin beside their desktop
// backends (src/framework/gtk).

}  // namespace orvanel::framework::plugins
