#include "kindle_clippings/path_text.h"

#include <cstdint>

namespace orvanel::kindle_clippings {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes consumed; for an invalid sequence its maximal subpart
  bool valid;
};

// One step of a strict UTF-8 decoder (no overlongs, no surrogates, nothing past
// U+10FFFF), consuming the longest prefix that could still start a valid sequence.
Decoded decode_next(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t b0 = byte(at);
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t need;
  std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  char32_t code_point;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    code_point = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    code_point = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    code_point = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {0, 1, false};
  }

  std::size_t length = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (at + length >= text.size()) return {0, length, false};
    const std::uint8_t b = byte(at + length);
    const std::uint8_t lo = k == 0 ? low : 0x80;
    const std::uint8_t hi = k == 0 ? high : 0xBF;
    if (b < lo || b > hi) return {0, length, false};
    code_point = (code_point << 6) | (b & 0x3F);
    ++length;
  }
  return {code_point, length, true};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Decoded d = decode_next(bytes, at);
    if (d.valid)
      text.append(bytes.substr(at, d.length));
    else
      text.append(kReplacement);
    at += d.length;
  }
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Decoded d = decode_next(bytes, at);
    if (!d.valid) return false;
    at += d.length;
  }
  return true;
}

bool is_blank_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode_next(text, at);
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
    const Decoded d = decode_next(text, at);
    if (d.valid && d.code_point == 0x212A) {
      lowered.push_back('k');
    } else if (d.valid && d.code_point < 0x80) {
      char c = static_cast<char>(d.code_point);
      lowered.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else {
      lowered.push_back('\x80');
    }
    at += d.length;
  }
  return lowered.find("kindle") != std::string::npos;
}

}  // namespace orvanel::kindle_clippings
