// Internal: the end of the process when compiled-in configuration is unusable.
#pragma once

#include <string_view>

namespace orvanel::context::detail {

// Writes one report line to stderr and aborts.
[[noreturn]] void fatal_config_error(std::string_view what, std::string_view detail);

}  // namespace orvanel::context::detail
