#include "framework/plugins/plugins.h"

namespace orvanel::framework::plugins {

std::unique_ptr<Plugin> make_log_plugin() { return make_named_plugin("log"); }
std::unique_ptr<Plugin> make_fs_plugin() { return make_named_plugin("fs"); }
std::unique_ptr<Plugin> make_http_plugin() { return make_named_plugin("http"); }
std::unique_ptr<Plugin> make_shell_plugin() { return make_named_plugin("shell"); }
std::unique_ptr<Plugin> make_process_plugin() { return make_named_plugin("process"); }
std::unique_ptr<Plugin> make_opener_plugin() { return make_named_plugin("opener"); }
std::unique_ptr<Plugin> make_dialog_plugin() { return make_named_plugin("dialog"); }
std::unique_ptr<Plugin> make_deep_link_plugin() { return make_named_plugin("deep-link"); }
std::unique_ptr<Plugin> make_notification_plugin() { return make_named_plugin("notification"); }

}  // namespace orvanel::framework::plugins
