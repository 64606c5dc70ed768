// Wildcard matching shared by the label, URL and path matchers. Internal.
#pragma once

#include <string_view>

namespace orvanel::framework::acl::detail {

enum class QuestionMark { wildcard, literal };

// "*" matches any run of bytes (also none); "?" one UTF-8 character when it is
// a wildcard. No allocation.
bool glob_match(std::string_view pattern, std::string_view text, QuestionMark question);

}  // namespace orvanel::framework::acl::detail
