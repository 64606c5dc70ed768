/*
 * Checks the build tool's scan of HTML for inline script texts against the HTML tokenizer's rules,
 * and the digest strings made from those texts. Each ScanCase gives a page and the texts the scan
 * must report, in document order. Unclosed scripts, scripts with a src attribute in any case or
 * quoting, and anything inside comments or text-only elements such as style, title, textarea,
 * noscript and plaintext yield nothing. The digest tests fix the quoted sha256 format and the
 * character replacements done before hashing.
 */
#include "tools/asset_gen/inline_scripts.h"

#include <gtest/gtest.h>

namespace orvanel::asset_gen {
namespace {

// The name becomes the instance's test name, so it must be unique and made of letters, digits and
// underscores.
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

// The escaped cases trace the script data states: "<!--" enters the escaped state, where the next
// "</script>" still ends the script; "<script" there, in any case and followed by whitespace, "/"
// or ">", enters the double-escaped state, where "</script" only returns to the escaped state;
// "-->" returns to plain script data. So "<!-->" enters and leaves at once, "<!-" or "<scripts>"
// changes nothing, and "<!--<script>a()</script>" never closes, giving no text. An end tag name
// must be followed by whitespace, "/" or ">", so "</script1>" stays text.
INSTANTIATE_TEST_SUITE_P(
    Pages, InlineScriptScan,
    ::testing::Values(
        ScanCase{"PlainScript", "<p>x</p><script>a()</script>", {"a()"}},
        ScanCase{"SrcIsSkipped", "<script src=\"/a.js\"></script><script>b</script>", {"b"}},
        ScanCase{"SrcUnquotedOrUpperCase",
                 "<script SRC=/a.js></script><script\nsrc = 'x'></script>",
                 {}},
        ScanCase{"DataSrcIsNotSrc", "<script data-src=\"x\">c</script>", {"c"}},
        ScanCase{"StructuredData",
                 "<script type=\"application/ld+json\">{\"a\":1}</script>",
                 {"{\"a\":1}"}},
        ScanCase{"GreaterThanInsideAttribute", "<script data-x=\"a>b\">d</script>", {"d"}},
        ScanCase{"UpperCaseTags", "<SCRIPT>e</SCRIPT >", {"e"}},
        ScanCase{"EmptyScriptKeepsItsPlace", "<script></script><script> </script>", {"", " "}},
        ScanCase{"WhitespaceAndNewlinesKept", "<script>\n  f();\n</script>", {"\n  f();\n"}},
        ScanCase{"OtherTagsWithScriptPrefix", "<scripts>x</scripts><noscript>y</noscript>", {}},
        ScanCase{
            "ClosingTagTextInsideString", "<script>'</scrip'+'t>'</script>", {"'</scrip'+'t>'"}},
        ScanCase{"CommentedOutScript", "<!-- <script>gone()</script> --><script>g</script>", {"g"}},
        ScanCase{"UnclosedScriptNeverRuns", "<script>h", {}},
        ScanCase{
            "DocumentOrder", "<head><script>1</script></head><body><script>2</script>", {"1", "2"}},
        // Script data: "<!--<script>" inside a script makes the next "</script>"
        // text; "-->" ends that again.
        ScanCase{"DoubleEscapedEndTagIsText",
                 "<script>a='<!--<script>';b='</script>';c='-->'</script><script>d</script>",
                 {"a='<!--<script>';b='</script>';c='-->'", "d"}},
        ScanCase{"EscapedWithoutScriptTagEndsAtFirstEndTag",
                 "<script><!-- x() </script>-->",
                 {"<!-- x() "}},
        ScanCase{"BackInEscapedTheNextEndTagEnds",
                 "<script><!--<script></script><p>not html</p></script>",
                 {"<!--<script></script><p>not html</p>"}},
        ScanCase{"EndTagInsideDoubleEscapedNeverClosesIt", "<script><!--<script>a()</script>", {}},
        ScanCase{"DashesBeforeTheClosingBracket",
                 "<script><!--<script>---></script><script>e</script>",
                 {"<!--<script>--->", "e"}},
        ScanCase{"AbruptCommentCloseInScript", "<script><!--><script></script>", {"<!--><script>"}},
        ScanCase{"DoubleEscapeNeedsTheWholeName",
                 "<script><!--<scripts></script><script>f</script>",
                 {"<!--<scripts>", "f"}},
        ScanCase{"DoubleEscapeEndNeedsTheWholeName",
                 "<script><!--<SCRIPT/></scriptx></script>--></script>",
                 {"<!--<SCRIPT/></scriptx></script>-->"}},
        ScanCase{"EscapeNeedsBothDashes", "<script><!-<script></script>", {"<!-<script>"}},
        ScanCase{"EndTagNameMustEnd", "<script>x</script1></script\t>", {"x</script1>"}},
        ScanCase{"CarriageReturnEndsTheName", "<script>y</script\r\n>", {"y"}},
        // Elements whose text is no markup hide what looks like a script.
        ScanCase{"ScriptTextInsideStyle", "<style>/*<script>*/</style><script>g</script>", {"g"}},
        ScanCase{"ScriptTextInsideTitleAndTextarea",
                 "<title><script>no</script></title><textarea><script>no</script></textarea>"
                 "<script>h</script>",
                 {"h"}},
        ScanCase{"ScriptTextInsideNoscript", "<noscript><script>no</script></noscript>", {}},
        ScanCase{"EverythingAfterPlaintextIsText", "<plaintext><script>no</script>", {}},
        // Comments as the tokenizer closes them.
        ScanCase{"AbruptlyClosedComments",
                 "<!--><script>i</script><!---><script>j</script>",
                 {"i", "j"}},
        ScanCase{"CommentClosedByBangForm", "<!-- x --!><script>k</script>", {"k"}},
        ScanCase{"BogusCommentsAndDoctype",
                 "<!DOCTYPE html><?xml x?><![CDATA[ y ]]><script>l</script>",
                 {"l"}},
        ScanCase{"QuotedGreaterThanInEndTag", "<p></p a='>'><script>m</script>", {"m"}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(ScriptDigests, AreQuotedSha256HashSources) {
  // printf 'alert(1)' | openssl dgst -sha256 -binary | openssl base64
  EXPECT_EQ(sha256_source("alert(1)"), "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
  // Every input gives 53 characters: 8 of quote and prefix, 44 base64 characters for the 32-byte
  // hash, and the closing quote.
  EXPECT_EQ(sha256_source("").size(), 53u);
}

TEST(ScriptDigests, InlineTextIsHashedWithTheParsersNewlines) {
  // A CR LF pair and a lone CR each count as one LF before hashing.
  EXPECT_EQ(inline_script_source("a\r\nb\rc"), sha256_source("a\nb\nc"));
  EXPECT_EQ(inline_script_source("a\nb"), sha256_source("a\nb"));
  // The explicit length keeps the NUL, where a C string would stop; the NUL is hashed as the three
  // bytes shown in its place and the final CR as LF. The literal is split because "\xBDb" would
  // read b as one more hex digit.
  EXPECT_EQ(inline_script_source(std::string_view("a\0b\r", 4)), sha256_source("a\xEF\xBF\xBD"
                                                                               "b\n"));
}

}  // namespace
}  // namespace orvanel::asset_gen
