// The "process" plugin: "exit" ends the client with a status code and
// "restart" replaces it with a fresh start of the same executable and
// arguments. Main thread. "exit" never answers (the process is gone);
// "restart" answers only when the new start could not be made. Both end the
// client's speech first (child_process.h); a restart leaves the web engine's
// old processes to the new start, which collects them.
#pragma once

#include <memory>

#include "framework/plugin.h"

namespace orvanel::framework::plugins {

std::unique_ptr<Plugin> make_process_plugin();

}  // namespace orvanel::framework::plugins
