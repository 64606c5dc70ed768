// Texts of HTTP answers: status phrases and the complete length of a
// Content-Range value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel::updater {

// "404 Not Found": the code and the phrase that the IANA status code registry
// gives it, or "<unknown status code>" for a code without one.
std::string status_text(long status);

// The complete length stated by a Content-Range value ("bytes 0-9/10" -> 10);
// none for a missing header, "*", or anything malformed.
std::optional<std::uint64_t> parse_content_range_total(std::optional<std::string_view> value);

}  // namespace orvanel::updater
