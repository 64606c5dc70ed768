// Text helpers for file names and paths, which are raw bytes on disk but travel
// to the page as UTF-8. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "framework/text.h"

namespace orvanel::kindle_clippings {

// Each maximal invalid byte sequence replaced by U+FFFD (the framework's).
using framework::utf8_lossy;
bool is_valid_utf8(std::string_view bytes);
// True when `text` (valid UTF-8) holds only Unicode White_Space characters.
bool is_blank_utf8(std::string_view text);
// Whether the lower-cased `text` (valid UTF-8) contains "kindle".
bool contains_kindle_folded(std::string_view text);

}  // namespace orvanel::kindle_clippings
