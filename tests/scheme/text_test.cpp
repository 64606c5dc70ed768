/*
 * Checks percent_decode, which turns each % followed by two hex digits into that byte and leaves
 * malformed escapes as written, and utf8_lossy, which keeps valid UTF-8 and puts U+FFFD where the
 * bytes are invalid.
 */
#include "framework/text.h"

#include <gtest/gtest.h>

namespace orvanel::framework {
namespace {

TEST(PercentDecode, DecodesValidEscapesOnly) {
  EXPECT_EQ(percent_decode("a%20b%2fc%2Fd"), "a b/c/d");
  EXPECT_EQ(percent_decode("%E4%B9%A6"), "\xE4\xB9\xA6");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  // The first '%' is followed by "%4", not two hex digits, so it stays as written, and the
  // following "%41" decodes to 'A'.
  EXPECT_EQ(percent_decode("%%41"), "%A");
  EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xE4\xB9\xA6\xF0\x9F\x93\x96", "\xE4\xB9\xA6\xF0\x9F\x93\x96"},  // valid 3- and 4-byte
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82", r},                          // truncated sequence: one replacement
      {"\xE2\x82" "a", r + "a"},
      {"\xC0\xAF", r + r},                      // overlong: each byte on its own
      {"\xED\xA0\x80", r + r + r},              // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},      // above U+10FFFF
      {"\xF0\x9F\x93", r},
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orvanel::framework
