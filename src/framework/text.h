// Text helpers of the scheme: URL percent-decoding and lossy UTF-8. Pure
// functions, any thread, cannot fail.
#pragma once

#include <string>
#include <string_view>

namespace orvanel::framework {

// Decodes "%XX" escapes (either hex case); a "%" not followed by two hex
// digits stays as it is. The result may hold any bytes.
std::string percent_decode(std::string_view text);

// `bytes` as valid UTF-8: each maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace orvanel::framework
