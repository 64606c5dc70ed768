// Parsing the JSON arguments of a page call. Bounded so that a hostile page
// cannot exhaust the stack with deep nesting; any thread.
#pragma once

#include <string_view>

#include "framework/json.h"
#include "framework/result.h"

namespace orvanel::framework {

inline constexpr int kMaxArgumentDepth = 128;

// An empty body means no arguments ({}). Fails with a plain text otherwise.
Result<Json> parse_call_arguments(std::string_view text);

}  // namespace orvanel::framework
