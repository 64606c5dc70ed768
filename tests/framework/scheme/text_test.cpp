/*
 * Pins the behaviour of the text helpers used by the scheme code: lenient and strict percent
 * decoding, lossy UTF-8 repair, ASCII-only case-insensitive comparison and header-value trimming.
 */
#include "framework/text.h"

#include <gtest/gtest.h>

namespace orvanel::framework {
namespace {

TEST(PercentDecode, DecodesValidEscapesOnly) {
  EXPECT_EQ(percent_decode("a%20b%2fc%2Fd"), "a b/c/d");
  EXPECT_EQ(percent_decode("%E4%B9%A6"), "\xE4\xB9\xA6");
  // A percent sign without two hex digits after it is copied as is, so a trailing or malformed
  // escape survives unchanged.
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  // Only the second percent sign starts a valid escape: "%%41" keeps the first "%" and decodes
  // "%41" to "A".
  EXPECT_EQ(percent_decode("%%41"), "%A");
  EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

// Unlike percent_decode, a single bad escape anywhere makes the whole result nullopt instead of
// keeping the text.
TEST(PercentDecodeStrict, RefusesAnyEscapeWithoutTwoHexDigits) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"/a%20b/%e4%B9%A6", "/a b/\xE4\xB9\xA6"},
      {"%2e%2E/", "../"},
      {"", ""},
      {"%00", std::string(1, '\0')},
      {"100%", std::nullopt},
      {"%4", std::nullopt},
      {"%4g", std::nullopt},
      {"a%%41", std::nullopt},
      {"%41%", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode_strict(c.in), c.out) << c.in;
}

// A cut-off prefix of a valid sequence becomes one replacement character. Bytes that can never
// begin or continue a sequence at that point become one replacement each. So "\xE2\x82" gives one
// replacement and "\xC0\xAF" gives two.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xE4\xB9\xA6\xF0\x9F\x93\x96", "\xE4\xB9\xA6\xF0\x9F\x93\x96"},  // valid 3- and 4-byte
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // truncated sequence: one replacement
      {"\xE2\x82"
       "a",
       r + "a"},
      {"\xC0\xAF", r + r},                  // overlong: each byte on its own
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x93", r},
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

TEST(HeaderText, FieldNamesCompareWithoutAsciiCaseOnly) {
  EXPECT_TRUE(equals_ignoring_ascii_case("Content-Length", "content-length"));
  EXPECT_TRUE(equals_ignoring_ascii_case("LOCATION", "location"));
  EXPECT_FALSE(equals_ignoring_ascii_case("location", "locations"));
  EXPECT_FALSE(equals_ignoring_ascii_case("content_type", "content-type"));
  // Bytes outside ASCII are never folded, whatever the locale says.
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC4", "\xE4"));
  EXPECT_TRUE(equals_ignoring_ascii_case("\xC4", "\xC4"));
}

// Only spaces and tabs at either end and a final CR LF are removed; inner spaces stay.
TEST(HeaderText, TrimsOptionalWhitespaceAndTheLineEnding) {
  EXPECT_EQ(trim_header_text(" \tapplication/json \t\r\n"), "application/json");
  EXPECT_EQ(trim_header_text("a b"), "a b");
  EXPECT_EQ(trim_header_text("\r\n"), "");
  // A line ending at the front is not whitespace of the value.
  EXPECT_EQ(trim_header_text("\nx"), "\nx");
}

}  // namespace
}  // namespace orvanel::framework
