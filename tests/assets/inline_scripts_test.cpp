/*
 * Checks the build tool's scan of HTML for inline script texts and the digest strings made from
 * them. Each ScanCase pairs a page with the texts the scan must return, in document order, and the
 * parameterized test compares the lists whole, so a missing, extra or reordered text fails. Two
 * further tests fix the digest format and the newline handling applied before hashing.
 */
#include "tools/asset_gen/inline_scripts.h"

#include <gtest/gtest.h>

namespace orvanel::asset_gen {
namespace {

// The name becomes the instance's test name through the printer passed to
// INSTANTIATE_TEST_SUITE_P, so it must be unique and made of letters, digits and underscores.
struct ScanCase {
  const char* name;
  std::string html;
  std::vector<std::string> expected;
};

class InlineScriptScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(InlineScriptScan, FindsExactlyTheInlineScriptTexts) {
  const auto found = inline_scripts(GetParam().html);
  // Copied into strings so the comparison works whatever element type inline_scripts returns.
  std::vector<std::string> texts(found.begin(), found.end());
  EXPECT_EQ(texts, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, InlineScriptScan,
    ::testing::Values(
        ScanCase{"PlainScript", "<p>x</p><script>a()</script>", {"a()"}},
        ScanCase{"SrcIsSkipped", "<script src=\"/a.js\"></script><script>b</script>", {"b"}},
        ScanCase{"SrcUnquotedOrUpperCase", "<script SRC=/a.js></script><script\nsrc = 'x'></script>", {}},
        ScanCase{"DataSrcIsNotSrc", "<script data-src=\"x\">c</script>", {"c"}},
        ScanCase{"StructuredData",
                 "<script type=\"application/ld+json\">{\"a\":1}</script>", {"{\"a\":1}"}},
        ScanCase{"GreaterThanInsideAttribute", "<script data-x=\"a>b\">d</script>", {"d"}},
        ScanCase{"UpperCaseTags", "<SCRIPT>e</SCRIPT >", {"e"}},
        ScanCase{"EmptyScriptKeepsItsPlace", "<script></script><script> </script>", {"", " "}},
        ScanCase{"WhitespaceAndNewlinesKept", "<script>\n  f();\n</script>", {"\n  f();\n"}},
        ScanCase{"OtherTagsWithScriptPrefix", "<scripts>x</scripts><noscript>y</noscript>", {}},
        ScanCase{"ClosingTagTextInsideString", "<script>'</scrip'+'t>'</script>", {"'</scrip'+'t>'"}},
        ScanCase{"CommentedOutScript", "<!-- <script>gone()</script> --><script>g</script>", {"g"}},
        ScanCase{"UnclosedScriptNeverRuns", "<script>h", {}},
        ScanCase{"DocumentOrder", "<head><script>1</script></head><body><script>2</script>",
                 {"1", "2"}}),
    [](const auto& info) { return info.param.name; });

TEST(ScriptDigests, AreQuotedSha256HashSources) {
  // printf 'alert(1)' | openssl dgst -sha256 -binary | openssl base64
  EXPECT_EQ(sha256_source("alert(1)"), "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
  // Every input gives this length: 8 characters of quote and prefix, 44 base64 characters for the
  // 32-byte hash, and the closing quote.
  EXPECT_EQ(sha256_source("").size(), 53u);
}

TEST(ScriptDigests, InlineTextIsHashedWithTheParsersNewlines) {
  // A CR LF pair and a lone CR each count as one LF before hashing, so "a\r\nb\rc" hashes as
  // "a\nb\nc".
  EXPECT_EQ(inline_script_source("a\r\nb\rc"), sha256_source("a\nb\nc"));
  EXPECT_EQ(inline_script_source("a\nb"), sha256_source("a\nb"));
}

}  // namespace
}  // namespace orvanel::asset_gen
