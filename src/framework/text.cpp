/*
 * Provides byte-level text helpers: percent-decoding in a lenient and a strict form, a strict
 * UTF-8 step decoder, lossy UTF-8 repair built on it, splitting, and ASCII-only case handling that
 * ignores the locale.
 */
#include "framework/text.h"

#include <cstdint>

namespace orvanel::framework {
namespace {

// Returns -1 for any non-hex byte, which both decoders test for before combining two digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::optional<std::string> percent_decode_strict(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two bytes must follow the '%': for "a%4" (size 3, i = 1) the check 3 >= 3 fails the whole
    // text, while "%41" gives "A".
    if (i + 2 >= text.size() || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0)
      return std::nullopt;
    out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
    i += 2;
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

Utf8Step decode_utf8_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t b0 = byte(at);
  // ASCII bytes decode to themselves with no further checks.
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t need;
  // Only the first continuation byte has a narrowed range; with E0 it must be A0..BF, which rules
  // out overlong three-byte forms.
  std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  char32_t code_point;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    code_point = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    code_point = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    code_point = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Continuation bytes, C0, C1 and F5..FF cannot start a sequence; each counts as one invalid
    // byte.
    return {0, 1, false};
  }

  std::size_t length = 1;
  for (std::size_t k = 0; k < need; ++k) {
    // Text that ends early reports the bytes read so far: "\xE2\x82" at the end gives length 2 and
    // not valid, so both bytes become one replacement.
    if (at + length >= text.size()) return {0, length, false};
    const std::uint8_t b = byte(at + length);
    const std::uint8_t lo = k == 0 ? low : 0x80;
    const std::uint8_t hi = k == 0 ? high : 0xBF;
    // The offending byte is not counted, so the next step starts at it; "\xED\xA0" gives length 1,
    // then A0 is judged again on its own.
    if (b < lo || b > hi) return {0, length, false};
    code_point = (code_point << 6) | (b & 0x3F);
    ++length;
  }
  return {code_point, length, true};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Step step = decode_utf8_at(bytes, at);
    // Valid sequences are copied as their original bytes rather than re-encoded; each invalid step
    // adds one replacement, however many bytes it covers.
    if (step.valid)
      out.append(bytes.substr(at, step.length));
    else
      out += kReplacement;
    at += step.length;
  }
  return out;
}

std::vector<std::string_view> split_nonempty(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Using <= lets a trailing separator end with an empty, skipped part; empty text gives no parts,
  // and the loop stops once start passes the size.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

char to_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_ascii_lower(c);
  return out;
}

std::string to_ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Texts of different lengths never match, whatever their letters.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) return false;
  return true;
}

std::string_view trim_header_text(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

}  // namespace orvanel::framework
