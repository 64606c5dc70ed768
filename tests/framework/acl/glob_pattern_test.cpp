// The wildcard matcher that labels, URLs and path components share.
#include <gtest/gtest.h>

#include <string>

#include "framework/acl/glob_match.h"

namespace orvanel::framework::acl::detail {
namespace {

struct Case {
  std::string pattern;
  std::string text;
  bool wildcard_question;  // false: "?" is a literal
  bool matches;
};

TEST(GlobMatch, WildcardsStepByWholeCharacters) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes, one character
  const std::string e_acute = "\xC3\xA9";
  const Case cases[] = {
      // A star never stops inside a character, so "?" never takes a part of one.
      {"*??xy", euro + "xy", true, false},
      {"*?xy", euro + "xy", true, true},
      {"*??", e_acute, true, false},
      {"*?", e_acute, true, true},
      {"a*?b", "a" + euro + euro + "b", true, true},
      {"a*??b", "a" + euro + "b", true, false},
      {"*" + e_acute, "x" + e_acute, true, true},
      {"?", euro, true, true},
      {"???", euro, true, false},
      // A malformed sequence counts as the characters a lossy decoder makes of it.
      {"?", "\xC3", true, true},
      {"??", "\xE2\x82", true, false},
      {"*?", "\xFF\xFE", true, true},
      // Plain stars and literals.
      {"", "", true, true},
      {"*", "", true, true},
      {"", "a", true, false},
      {"a*b*c", "axxbyyc", true, true},
      {"a*b*c", "axxbyy", true, false},
      {"*a*a*a*a*a*b", std::string(60, 'a'), true, false},
      {"**", "anything", true, true},
      {"ma?n", "main", true, true},
      // "?" as a literal (URL patterns).
      {"a?b", "axb", false, false},
      {"a?b", "a?b", false, true},
      {"*?", euro + "?", false, true},
  };
  for (const Case& c : cases) {
    const QuestionMark question =
        c.wildcard_question ? QuestionMark::wildcard : QuestionMark::literal;
    EXPECT_EQ(glob_match(c.pattern, c.text, question), c.matches) << c.pattern << " vs " << c.text;
  }
}

TEST(GlobMatch, ManyStarsStayLinear) {
  // Each star of an exponential matcher would try every split of the text.
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "*b";
  EXPECT_FALSE(glob_match(pattern, std::string(5000, 'a'), QuestionMark::wildcard));
  EXPECT_TRUE(glob_match(pattern, std::string(5000, 'a') + "b", QuestionMark::wildcard));
}

}  // namespace
}  // namespace orvanel::framework::acl::detail
