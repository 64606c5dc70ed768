// Text helpers of the scheme and the HTTP clients: URL percent-decoding, lossy
// UTF-8, header text. Pure functions, any thread, cannot fail.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::framework {

// Decodes "%XX" escapes (either hex case); a "%" not followed by two hex
// digits stays as it is. The result may hold any bytes.
std::string percent_decode(std::string_view text);
// The same for text that must be well-formed: a "%" not followed by two hex
// digits makes the whole text invalid (none).
std::optional<std::string> percent_decode_strict(std::string_view text);

// One step of a strict UTF-8 decoder (no overlongs, no surrogates, nothing
// past U+10FFFF) at `at`, which must be inside `text`: the code point and its
// length, or, for an invalid sequence, the length of its maximal subpart
// (the bytes one U+FFFD stands for).
struct Utf8Step {
  char32_t code_point;
  std::size_t length;
  bool valid;
};
Utf8Step decode_utf8_at(std::string_view text, std::size_t at);

// `bytes` as valid UTF-8: each maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The non-empty parts of `text` between `separator`s, as views into it:
// "/a//b/" split at '/' gives "a" and "b".
std::vector<std::string_view> split_nonempty(std::string_view text, char separator);

// ASCII case folding: only 'A'..'Z' and 'a'..'z' change, every other byte
// stays as it is, whatever the process's locale (GTK adopts the user's, and
// std::tolower follows it).
char to_ascii_lower(char c);
std::string to_ascii_lower(std::string_view text);
std::string to_ascii_upper(std::string_view text);

// Compares ASCII letters without case and every other byte as it is, as HTTP
// field names are compared (RFC 9110 §5.1), whatever the process's locale.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// A part of a header line as libcurl hands it over, without the optional
// whitespace around it (RFC 9110 §5.6.3) and the line ending after it.
std::string_view trim_header_text(std::string_view text);

}  // namespace orvanel::framework
