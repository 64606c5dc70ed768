// Factories of the framework's plugins, each created with its defaults. The
// application registers them in its own order; each is set up when the
// application is built. Main thread.
//
// "app" and "path" are the framework's built-in command groups: the builder
// (or the assembly) registers them beside "event".
#pragma once

#include <memory>

#include "framework/plugin.h"

namespace orvanel::framework::plugins {

std::unique_ptr<Plugin> make_log_plugin();
std::unique_ptr<Plugin> make_fs_plugin();
std::unique_ptr<Plugin> make_http_plugin();
std::unique_ptr<Plugin> make_shell_plugin();
std::unique_ptr<Plugin> make_process_plugin();
std::unique_ptr<Plugin> make_opener_plugin();
std::unique_ptr<Plugin> make_dialog_plugin();
std::unique_ptr<Plugin> make_deep_link_plugin();
std::unique_ptr<Plugin> make_notification_plugin();

std::unique_ptr<Plugin> make_app_plugin();
std::unique_ptr<Plugin> make_path_plugin();

}  // namespace orvanel::framework::plugins
