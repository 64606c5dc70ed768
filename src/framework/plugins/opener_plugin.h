// The "opener" plugin: opens URLs and files with the system's opener and
// shows a file in the file manager. "open_url" takes what the call's scopes
// admit (the opener's global scope: mailto, tel, http, https), decided on
// the parsed URL; "open_path" what its path scope admits (below the
// application's cache directory), decided on the resolved path;
// "reveal_item_in_dir" shows an existing file's folder.
//
// The commands run on the worker pool, which waits for the opener. A refused
// value is named in the error, and nothing is opened.
#pragma once

#include <memory>

#include "framework/plugin.h"
#include "framework/plugins/shell_plugin.h"

namespace orvanel::framework::plugins {

struct OpenerPluginOptions {
  SystemOpener open;  // default: run_system_opener
};

std::unique_ptr<Plugin> make_opener_plugin(OpenerPluginOptions options);

}  // namespace orvanel::framework::plugins
