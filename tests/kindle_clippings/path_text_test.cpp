#include "kindle_clippings/path_text.h"

#include <gtest/gtest.h>

namespace orvanel::kindle_clippings {
namespace {

TEST(PathText, LossyUtf8ReplacesEachMaximalInvalidSequence) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xE4\xB9\xA6", "\xE4\xB9\xA6"},
      {"a\xff"
       "b",
       "a" + r + "b"},
      {"\xff\xfe", r + r},
      {"\xE4\xB9", r},  // truncated three-byte sequence: one replacement
      {"\xE4\xB9z", r + "z"},
      {"\xC0\xAF", r + r},                  // overlong form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.bytes), c.expected);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.expected);
  }
}

TEST(PathText, BlankAndKindleTests) {
  EXPECT_TRUE(is_blank_utf8(" \t\n"));
  EXPECT_TRUE(is_blank_utf8("\xC2\xA0\xE3\x80\x80\xE2\x80\xA8"));  // U+00A0 U+3000 U+2028
  EXPECT_FALSE(is_blank_utf8(" x "));
  EXPECT_FALSE(is_blank_utf8("\xE2\x80\x8B"));  // zero-width space is not white space

  EXPECT_TRUE(contains_kindle_folded("/Volumes/KINDLE"));
  EXPECT_TRUE(contains_kindle_folded("/Users/a/My Kindle Content"));
  EXPECT_TRUE(contains_kindle_folded("/Volumes/\xE2\x84\xAAindle"));  // Kelvin sign
  EXPECT_FALSE(contains_kindle_folded("/Volumes/K\xC4\xB0NDLE"));  // dotted I folds to i + U+0307
  EXPECT_FALSE(contains_kindle_folded("/Volumes/Kin dle"));
}

}  // namespace
}  // namespace orvanel::kindle_clippings
