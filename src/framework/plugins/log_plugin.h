// The "log" plugin: installs the process's logging (framework/logging) when
// the application is built, and writes the pages' records through it with
// the "log" command. Setup and "log" run on the main thread. Setup
// fails when the log directory or file cannot be made; "log" fails only on
// bad arguments.
#pragma once

#include <memory>
#include <string>

#include "framework/log.h"
#include "framework/logging/log_writer.h"
#include "framework/plugin.h"
#include "framework/result.h"

namespace orvanel::framework::plugins {

// The page's level number: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
Result<LogLevel> page_log_level(const Json& value);

// The record target of a page's message: "webview", or "webview:<location>".
std::string page_log_target(const std::string& location);

std::unique_ptr<Plugin> make_log_plugin_with(LogPluginSettings settings);

}  // namespace orvanel::framework::plugins
