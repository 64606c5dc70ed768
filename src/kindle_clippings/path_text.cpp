/*
 * Unicode checks for path text, built on the strict UTF-8 step decoder: validity, blankness, and a
 * case-folded search for "kindle".
 */
#include "kindle_clippings/path_text.h"

namespace orvanel::kindle_clippings {

namespace {

// These are the code points of Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const framework::Utf8Step d = framework::decode_utf8_at(bytes, at);
    // Stops at the first invalid sequence; empty text counts as valid.
    if (!d.valid) return false;
    at += d.length;
  }
  return true;
}

bool is_blank_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const framework::Utf8Step d = framework::decode_utf8_at(text, at);
    // Invalid bytes make the text not blank; empty text counts as blank.
    if (!d.valid || !is_white_space(d.code_point)) return false;
    at += d.length;
  }
  return true;
}

bool contains_kindle_folded(std::string_view text) {
  // Only ASCII capitals and the Kelvin sign (U+212A) lower-case to letters of
  // "kindle"; every other character keeps non-ASCII bytes and cannot match.
  std::string lowered;
  lowered.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const framework::Utf8Step d = framework::decode_utf8_at(text, at);
    if (d.valid && d.code_point == 0x212A) {
      lowered.push_back('k');
    } else if (d.valid && d.code_point < 0x80) {
      lowered.push_back(framework::to_ascii_lower(static_cast<char>(d.code_point)));
    } else {
      lowered.push_back('\x80');
    }
    at += d.length;
  }
  return lowered.find("kindle") != std::string::npos;
}

}  // namespace orvanel::kindle_clippings
