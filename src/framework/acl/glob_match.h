// Wildcard matching shared by the label, URL and path matchers. Internal.
#pragma once

#include <string_view>

namespace orvanel::framework::acl::detail {

enum class QuestionMark { wildcard, literal };

// "*" matches any run of characters (also none); "?" one character when it is
// a wildcard. Characters are UTF-8 sequences; a malformed one counts as the
// characters a lossy decoder would make of it. No allocation; time at most
// pattern length times text length.
bool glob_match(std::string_view pattern, std::string_view text, QuestionMark question);

}  // namespace orvanel::framework::acl::detail
