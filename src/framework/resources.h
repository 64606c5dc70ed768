// The built-in "resources" command group: "close" releases a resource that a
// plugin handed to the page by id, whichever plugin owns it. Main thread.
#pragma once

#include <memory>

#include "framework/plugin.h"

namespace orvanel::framework {

class Bridge;

std::unique_ptr<Plugin> make_resources_plugin(const Bridge& bridge);

}  // namespace orvanel::framework
