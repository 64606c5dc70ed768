/*
 * Builds a plain Plugin carrying only its name and default behaviour.
 */
#include "framework/plugin.h"

namespace orvanel::framework {

std::unique_ptr<Plugin> make_named_plugin(std::string name) {
  return std::make_unique<Plugin>(std::move(name));
}

}  // namespace orvanel::framework
