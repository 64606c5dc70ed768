// The "process" plugin: "exit" ends the client with a status code and
// "restart" replaces it with a fresh start of the same executable and
// arguments. Main thread. "exit" never answers (the process is gone);
// "restart" answers only when the new start could not be made.
#pragma once

#include <memory>

#include "framework/plugin.h"

namespace orvanel::framework::plugins {

std::unique_ptr<Plugin> make_process_plugin();

}  // namespace orvanel::framework::plugins
