/*
 * Checks that parse_semver accepts a version core with optional pre-release and build parts and
 * returns each field. It also checks that every malformed text is refused with an "invalid
 * version" error.
 */
#include "context/config/semver.h"

#include <gtest/gtest.h>

namespace orvanel::context {
namespace {

TEST(ParseSemver, AcceptsCoreWithPreReleaseAndBuild) {
  struct Case {
    std::string_view text;
    framework::SemVer expected;
  };
  const Case cases[] = {
      {"6.17.0", {6, 17, 0, "", ""}},
      {"1.2.3-alpha.1", {1, 2, 3, "alpha.1", ""}},
      {"1.2.3+build.5", {1, 2, 3, "", "build.5"}},
      {"1.2.3-rc.1+b2", {1, 2, 3, "rc.1", "b2"}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"1.0.0-x-y.0+001", {1, 0, 0, "x-y.0", "001"}},  // build metadata may keep leading zeros
      {"18446744073709551615.0.1", {18446744073709551615ull, 0, 1, "", ""}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_semver(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(ParseSemver, RejectsMalformedVersions) {
  const std::string_view bad[] = {
      "",
      "6",
      "6.17",
      "6.17.",
      ".17.0",
      "6..0",
      "+6.17.0",
      "-6.17.0",
      "v6.17.0",
      " 6.17.0",
      "6.17.0 ",
      "6.17.0.1",
      "6.17.0_1",
      "6.1a.0",
      "06.17.0",
      "6.017.0",
      "6.17.0-",
      "6.17.0+",
      "6.17.0-rc..1",
      "6.17.0-rc.",
      "6.17.0-01",
      "6.17.0-rc+",
      "6.17.0+b+c",
      "6.17.0-r c",
      "6.17.0+bü",
      "18446744073709551616.0.0",
      "1.99999999999999999999.0",
  };
  for (auto text : bad) {
    auto parsed = parse_semver(text);
    EXPECT_FALSE(parsed.ok()) << "accepted \"" << text << "\"";
    // The message is checked only after a refusal, so an accepted text reports once, not twice.
    if (!parsed.ok()) {
      EXPECT_NE(parsed.error().find("invalid version"), std::string::npos) << parsed.error();
    }
  }
}

}  // namespace
}  // namespace orvanel::context
