// The built-in "app" command group: the application's name, version,
// identifier and bundle type, the framework's version, and listeners for the
// application's own events. Setup and commands run on the main thread; the
// answers come from the configuration, so no command fails but on bad
// arguments.
#pragma once

#include <memory>
#include <string_view>

#include "framework/plugin.h"

namespace orvanel::framework::plugins {

// The version of our framework layer, answered by "framework_version".
inline constexpr std::string_view kFrameworkVersion = "1.0.0";

std::unique_ptr<Plugin> make_app_plugin();

}  // namespace orvanel::framework::plugins
