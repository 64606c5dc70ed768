// Bounded parsing of a call's JSON arguments, for the bridge. Any thread.
//
// Text that is not JSON, not valid UTF-8, larger than the size limit or
// nested deeper than the depth limit is rejected with a message; the parse
// never recurses without bound and never throws.
#pragma once

#include <cstddef>
#include <string_view>

#include "framework/json.h"
#include "framework/result.h"

namespace orvanel::framework::acl {

struct CallArgumentLimits {
  std::size_t max_bytes = 64u * 1024 * 1024;
  std::size_t max_depth = 128;  // arrays and objects inside one another
};

Result<Json> parse_call_arguments(std::string_view text, CallArgumentLimits limits = {});

}  // namespace orvanel::framework::acl
