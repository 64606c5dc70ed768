// Text helpers of the scheme and the HTTP clients: URL percent-decoding, lossy
// UTF-8, header text. Pure functions, any thread, cannot fail.
#pragma once

#include <string>
#include <string_view>

namespace orvanel::framework {

// Decodes "%XX" escapes (either hex case); a "%" not followed by two hex
// digits stays as it is. The result may hold any bytes.
std::string percent_decode(std::string_view text);

// `bytes` as valid UTF-8: each maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Compares ASCII letters without case and every other byte as it is, as HTTP
// field names are compared (RFC 9110 §5.1), whatever the process's locale.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// A part of a header line as libcurl hands it over, without the optional
// whitespace around it (RFC 9110 §5.6.3) and the line ending after it.
std::string_view trim_header_text(std::string_view text);

}  // namespace orvanel::framework
