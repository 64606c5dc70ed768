/*
 * Tests build_page_policy, which takes the configured policy text, a list of digests, the page and
 * a modification flag, and returns the policy to send. It takes the page by reference so it can
 * fill nonce placeholders in it. Results are compared after parse_policy splits them into
 * directives and their source lists.
 */
#include "framework/scheme/page_policy.h"

#include <gtest/gtest.h>

#include "framework/scheme/scheme_fixtures.h"

namespace orvanel::framework {
namespace {

using testing::parse_policy;
using testing::Policy;
using V = std::vector<std::string>;

// Runs the builder on a page without placeholders and checks that the page comes back unchanged.
std::string build(std::string_view configured, const std::vector<CspDigest>& digests,
                  CspModification modification = CspModification::allowed) {
  std::string page = "<p>no placeholders</p>";
  std::string policy = build_page_policy(configured, digests, page, modification);
  EXPECT_EQ(page, "<p>no placeholders</p>");
  return policy;
}

// Digests keep their input order within their directive; style-src, configured without 'self',
// gains it before its digest, while script-src, which already lists 'self', keeps a single copy.
TEST(PagePolicy, DigestsGoToTheDirectiveOfTheirKind) {
  const auto policy =
      parse_policy(build("script-src 'self' 'unsafe-inline'; style-src 'unsafe-inline'",
                         {{CspDigestKind::script, "'sha256-s1'"},
                          {CspDigestKind::style, "'sha256-c1'"},
                          {CspDigestKind::script, "'sha256-s2'"}}));
  EXPECT_EQ(policy,
            (Policy{{"script-src", V{"'self'", "'unsafe-inline'", "'sha256-s1'", "'sha256-s2'"}},
                    {"style-src", V{"'unsafe-inline'", "'self'", "'sha256-c1'"}}}));
}

// Without a script-src, adding a digest creates one holding 'self' and the digest; with no
// digests, no directive is added.
TEST(PagePolicy, MissingDirectiveIsCreatedOnlyWhenSomethingIsAdded) {
  EXPECT_EQ(parse_policy(build("default-src 'self'", {{CspDigestKind::script, "'sha256-a'"}})),
            (Policy{{"default-src", V{"'self'"}}, {"script-src", V{"'self'", "'sha256-a'"}}}));
  EXPECT_EQ(parse_policy(build("default-src 'self'", {})), (Policy{{"default-src", V{"'self'"}}}));
}

// After building and parsing, the later img-src list replaces the earlier one, and extra spaces
// and empty segments vanish.
TEST(PagePolicy, RepeatedDirectiveKeepsTheLaterListAndSpacingIsForgiven) {
  EXPECT_EQ(parse_policy(build("  img-src a ;img-src  b c;; frame-ancestors 'none';", {})),
            (Policy{{"img-src", V{"b", "c"}}, {"frame-ancestors", V{"'none'"}}}));
}

// Forbidden: the configured text comes back byte for byte, the digest is dropped and the
// placeholder stays.
TEST(PagePolicy, ForbiddenModificationLeavesThePolicyAndPageAlone) {
  std::string page = "<script nonce=\"__ORVANEL_SCRIPT_NONCE__\"></script>";
  const std::string policy =
      build_page_policy("script-src 'unsafe-inline'", {{CspDigestKind::script, "'sha256-a'"}}, page,
                        CspModification::forbidden);
  EXPECT_EQ(policy, "script-src 'unsafe-inline'");
  EXPECT_EQ(page, "<script nonce=\"__ORVANEL_SCRIPT_NONCE__\"></script>");
}

TEST(PagePolicy, ShippedPolicyKeepsEveryDirectiveAndSourceOrder) {
  Policy expected = parse_policy(testing::kShippedPolicy);
  // The shipped policy has nine directives; only script-src changes, with the digest appended
  // last.
  ASSERT_EQ(expected.size(), 9u);
  const auto served =
      parse_policy(build(testing::kShippedPolicy, {{CspDigestKind::script, "'sha256-a'"}}));
  expected["script-src"].push_back("'sha256-a'");
  EXPECT_EQ(served, expected);
}

}  // namespace
}  // namespace orvanel::framework
