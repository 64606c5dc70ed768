/*
 * Tests serve_asset_request, which turns an app URL, an asset provider and the shell's security
 * settings into a SchemeResponse with a status, a body and headers. A path with no file is retried
 * as path.html, then path/index.html, then index.html, with one debug line under the manager log
 * target for each fallback; if none of these exists, it answers 500 and logs one error. When a
 * policy is configured, pages get a Content-Security-Policy header built from it plus the table's
 * digests and fresh nonces, while other files carry only the origin and content-type headers. The
 * embedded cases compare bodies against the front-end files on disk.
 */
#include "framework/scheme/asset_scheme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "context/assets/embedded_assets.h"
#include "context/assets/synthetic_table.h"
#include "framework/log.h"
#include "framework/scheme/app_scheme.h"
#include "framework/scheme/scheme_fixtures.h"
#include "support/temp_files.h"

namespace orvanel::framework {
namespace {

namespace fs = std::filesystem;
using testing::parse_policy;

// Keeps only records at this level from the manager target, in the order they were logged, so
// tests can compare whole sequences.
std::vector<std::string> manager_lines(const ScopedLogCapture& capture, LogLevel level) {
  std::vector<std::string> lines;
  for (const auto& record : capture.records())
    if (record.level == level && record.target == kManagerLogTarget)
      lines.push_back(record.message);
  return lines;
}

std::string body_text(const SchemeResponse& response) {
  return {response.body.begin(), response.body.end()};
}

// Keys begin with a slash; dropping it keeps the key relative, since std::filesystem's operator/
// would otherwise replace the base directory. Returns nullopt when no regular file exists there.
std::optional<std::string> frontend_file(const std::string& key) {
  const fs::path path = fs::path(ORVANEL_TEST_FRONTEND_DIR) / key.substr(1);
  if (!fs::is_regular_file(path)) return std::nullopt;
  return testing::read_file(path);
}

struct ServeCase {
  const char* name;
  std::string url;
  std::string served;  // key of the file whose bytes make the body
  std::string content_type;
  // Debug lines expected from the manager target, in order; empty when the URL names a file
  // directly.
  std::vector<std::string> fallback_lines;
};

// Each case reads through a provider over the embedded table with the shipped security settings.
class ServeEmbedded : public ::testing::TestWithParam<ServeCase> {
 protected:
  std::unique_ptr<AssetProvider> m_assets =
      context::make_asset_provider(context::embedded_asset_table());
  ShellSecuritySettings m_security = testing::shipped_security();
};

TEST_P(ServeEmbedded, AnswersWithTheFileItsTypeAndItsFallbackLines) {
  const ServeCase& c = GetParam();
  const auto expected_body = frontend_file(c.served);
  // A front end built without this file skips the case instead of failing it.
  if (!expected_body) GTEST_SKIP() << c.served << " is not part of this front end";

  // The capture sees only the log lines of this one request.
  ScopedLogCapture capture;
  const SchemeResponse response = serve_asset_request(c.url, *m_assets, m_security);

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(body_text(response), *expected_body);
  EXPECT_EQ(response.header("Access-Control-Allow-Origin"), kAppOrigin);
  EXPECT_EQ(response.header("Content-Type"), c.content_type);
  // Pages, judged by the .html key, get the policy header as a third header; every other file has
  // exactly the origin and content-type headers.
  const bool page = c.served.ends_with(".html");
  EXPECT_EQ(response.header("Content-Security-Policy").has_value(), page);
  EXPECT_EQ(response.headers.size(), page ? 3u : 2u);
  EXPECT_EQ(manager_lines(capture, LogLevel::debug), c.fallback_lines);
  // None of these requests may log at error level, even those that fall back.
  EXPECT_TRUE(manager_lines(capture, LogLevel::error).empty());
}

// Key of the start page, which is the last fallback and the body for requests that name no file.
const std::string kStart = "/index.html";

// The bare origin, with or without a slash, serves the start page with no fallback lines, and a
// trailing slash is dropped before lookup. Query and fragment are cut at whichever comes first, so
// #top?x still leaves books.html. A route that matches nothing walks all three fallbacks to the
// start page, and a foreign origin gets the start page with no lines at all. Lookup is
// case-sensitive, %2F decodes to a slash and finds sub/data.txt, and the web manifest goes out as
// text/html, as in the MIME table.
INSTANTIATE_TEST_SUITE_P(
    Requests, ServeEmbedded,
    ::testing::Values(
        ServeCase{"Origin", "app://localhost", kStart, "text/html", {}},
        ServeCase{"OriginWithSlash", "app://localhost/", kStart, "text/html", {}},
        ServeCase{"RouteWithoutExtension",
                  "app://localhost/books",
                  "/books.html",
                  "text/html",
                  {"Asset `books` not found; fallback to books.html"}},
        ServeCase{"RouteWithSlash",
                  "app://localhost/books/",
                  "/books.html",
                  "text/html",
                  {"Asset `books` not found; fallback to books.html"}},
        ServeCase{"QueryAndFragmentIgnored",
                  "app://localhost/books.html?tab=notes&x=1#top",
                  "/books.html",
                  "text/html",
                  {}},
        ServeCase{"FragmentBeforeQueryIgnored",
                  "app://localhost/books.html#top?x",
                  "/books.html",
                  "text/html",
                  {}},
        ServeCase{
            "DynamicRouteWithRealId",
            "app://localhost/books/_/chapter-42",
            kStart,
            "text/html",
            {"Asset `books/_/chapter-42` not found; fallback to books/_/chapter-42.html",
             "Asset `books/_/chapter-42` not found; fallback to books/_/chapter-42/index.html",
             "Asset `books/_/chapter-42` not found; fallback to index.html"}},
        ServeCase{"OtherOrigin", "https://example.com/books.html", kStart, "text/html", {}},
        ServeCase{"LetterCaseDiffers",
                  "app://localhost/BOOKS.HTML",
                  kStart,
                  "text/html",
                  {"Asset `BOOKS.HTML` not found; fallback to BOOKS.HTML.html",
                   "Asset `BOOKS.HTML` not found; fallback to BOOKS.HTML/index.html",
                   "Asset `BOOKS.HTML` not found; fallback to index.html"}},
        ServeCase{"SubPathPage",
                  "app://localhost/sub/page",
                  "/sub/page.html",
                  "text/html",
                  {"Asset `sub/page` not found; fallback to sub/page.html"}},
        ServeCase{"PercentEncodedPath",
                  "app://localhost/sub%2Fdata.txt",
                  "/sub/data.txt",
                  "text/plain",
                  {}},
        ServeCase{"Script",
                  "app://localhost/_next/static/chunks/app.js",
                  "/_next/static/chunks/app.js",
                  "text/javascript",
                  {}},
        ServeCase{"PagePayload", "app://localhost/index.txt", "/index.txt", "text/plain", {}},
        ServeCase{"StyleSheet",
                  "app://localhost/_next/static/css/site.css",
                  "/_next/static/css/site.css",
                  "text/css",
                  {}},
        ServeCase{"EmptyStyleSheet",
                  "app://localhost/_next/static/css/empty.css",
                  "/_next/static/css/empty.css",
                  "text/css",
                  {}},
        ServeCase{"Png", "app://localhost/images/logo.png", "/images/logo.png", "image/png", {}},
        ServeCase{
            "Jpeg", "app://localhost/images/photo.jpg", "/images/photo.jpg", "image/jpeg", {}},
        ServeCase{
            "Svg", "app://localhost/images/mark.svg", "/images/mark.svg", "image/svg+xml", {}},
        ServeCase{
            "Icon", "app://localhost/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon", {}},
        ServeCase{"TrueType",
                  "app://localhost/_next/static/media/KaTeX_Test-Regular.ttf",
                  "/_next/static/media/KaTeX_Test-Regular.ttf",
                  "font/ttf",
                  {}},
        ServeCase{"Woff",
                  "app://localhost/_next/static/media/KaTeX_Test-Regular.woff",
                  "/_next/static/media/KaTeX_Test-Regular.woff",
                  "font/woff",
                  {}},
        ServeCase{"WebManifest",
                  "app://localhost/manifest.webmanifest",
                  "/manifest.webmanifest",
                  "text/html",
                  {}},
        ServeCase{"WellKnownFile",
                  "app://localhost/.well-known/assetlinks.json",
                  "/.well-known/assetlinks.json",
                  "application/json",
                  {}},
        ServeCase{"Sitemap", "app://localhost/sitemap.xml", "/sitemap.xml", "text/xml", {}},
        ServeCase{"Robots", "app://localhost/robots.txt", "/robots.txt", "text/plain", {}}),
    [](const auto& param_info) { return param_info.param.name; });

class ServePolicy : public ::testing::Test {
 protected:
  // Lists a page's own digests as text, in table order; a null page gives an empty list because
  // the loop condition checks page first.
  std::vector<std::string> digests_of(const context::PageScriptDigests* page) {
    std::vector<std::string> out;
    for (std::uint64_t i = 0; page && i < page->digest_count; ++i)
      out.emplace_back(page->digests[i].text_view());
    return out;
  }

  // The table is kept beside its provider so the test reads global and per-page digests from the
  // same data that is served.
  context::AssetTable m_table = context::embedded_asset_table();
  std::unique_ptr<AssetProvider> m_assets = context::make_asset_provider(m_table);
};

// For each page, the expected script-src is the configured list, then every global digest in table
// order, then the page's own digests, which must not be empty.
TEST_F(ServePolicy, PageScriptSourcesListGlobalDigestsThenThePagesOwn) {
  for (const std::string key : {"/index.html", "/books.html"}) {
    const SchemeResponse response =
        serve_asset_request("app://localhost" + key, *m_assets, testing::shipped_security());
    const auto header = response.header("Content-Security-Policy");
    ASSERT_TRUE(header.has_value()) << key;
    auto served = parse_policy(*header);
    auto configured = parse_policy(testing::kShippedPolicy);

    std::vector<std::string> script_src = configured["script-src"];
    for (std::uint64_t i = 0; i < m_table.global_digest_count; ++i)
      script_src.emplace_back(m_table.global_digests[i].text_view());
    const auto own = digests_of(context::find_page_digests(m_table, key));
    EXPECT_FALSE(own.empty()) << key;
    script_src.insert(script_src.end(), own.begin(), own.end());
    EXPECT_EQ(served["script-src"], script_src) << key;

    // Everything else, "style-src" included, stays as configured.
    configured["script-src"] = script_src;
    EXPECT_EQ(served, configured) << key;
  }
}

// Without index.html the fallback chain has nowhere to end: the three debug lines are followed by
// one error line in the form Error("..."), and the body carries the message as plain text. The
// origin header is still sent; the policy header is not.
TEST(ServeFailures, NoStartPageAnswers500WithTheMessage) {
  testing::MapAssetProvider assets;
  assets.files["/books.html"] = "<p>books</p>";
  ScopedLogCapture capture;
  const SchemeResponse response =
      serve_asset_request("app://localhost/nothing/here", assets, testing::shipped_security());

  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(body_text(response), "asset not found: nothing/here");
  EXPECT_EQ(response.header("Access-Control-Allow-Origin"), kAppOrigin);
  EXPECT_FALSE(response.header("Content-Security-Policy").has_value());
  EXPECT_EQ(manager_lines(capture, LogLevel::debug).size(), 3u);
  EXPECT_EQ(manager_lines(capture, LogLevel::error),
            std::vector<std::string>{"Error(\"asset not found: nothing/here\")"});
}

// The provider cannot decode the stream stored for books.html, so lookup treats it as absent: the
// three fallbacks are logged and the start page is served with 200.
TEST(ServeFailures, UndecodableStreamIsTreatedAsMissing) {
  testing::SyntheticTable table({{"/index.html", "<!DOCTYPE html><title>start</title>", {}, {}},
                                 {"/books.html", "", "\xFF\xFF\xFF\xFF not brotli", {}}},
                                {});
  auto assets = context::make_asset_provider(table.table());
  ScopedLogCapture capture;
  const SchemeResponse response =
      serve_asset_request("app://localhost/books.html", *assets, testing::shipped_security());

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(body_text(response), "<!DOCTYPE html><title>start</title>");
  EXPECT_EQ(
      manager_lines(capture, LogLevel::debug),
      (std::vector<std::string>{"Asset `books.html` not found; fallback to books.html.html",
                                "Asset `books.html` not found; fallback to books.html/index.html",
                                "Asset `books.html` not found; fallback to index.html"}));
}

TEST(ServeFailures, HostilePathsReachTheLogEscapedAndCapped) {
  testing::MapAssetProvider assets;
  assets.files["/index.html"] = "<p>start</p>";
  struct Case {
    std::string url;
    std::string shown;  // the path as the fallback lines show it
  };
  // 3145728 bytes: shown as 1024 of them plus "[... 3144704 more bytes]".
  const std::string huge(3 * 1024 * 1024, 'a');
  const Case cases[] = {
      {"app://localhost/x%0A[orvanel::manager][ERROR] forged",
       "x\\n[orvanel::manager][ERROR] forged"},
      {"app://localhost/nul%00byte%0D%09%1B%7F%C2%85", "nul\\0byte\\r\\t\\u{1b}\\u{7f}\\u{85}"},
      {"app://localhost/caf%C3%A9%5Cok", "caf\xC3\xA9\\ok"},  // no control: as it came
      {"app://localhost/" + huge,
       std::string(1024, 'a') + "[... " + std::to_string(huge.size() - 1024) + " more bytes]"},
  };
  for (const Case& c : cases) {
    // A fresh capture per case keeps the previous case's lines out of the comparison.
    ScopedLogCapture capture;
    const SchemeResponse response = serve_asset_request(c.url, assets, testing::shipped_security());
    // The answer is the start page, as for any path without a file.
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(body_text(response), "<p>start</p>");
    // All three fallback lines show the same escaped, capped form of the path; the failure note
    // prints only the first 80 characters of the URL.
    EXPECT_EQ(manager_lines(capture, LogLevel::debug),
              (std::vector<std::string>{
                  "Asset `" + c.shown + "` not found; fallback to " + c.shown + ".html",
                  "Asset `" + c.shown + "` not found; fallback to " + c.shown + "/index.html",
                  "Asset `" + c.shown + "` not found; fallback to index.html"}))
        << c.url.substr(0, 80);
  }

  // Without a start page the error line is escaped and capped the same way;
  // the body still holds the whole message.
  testing::MapAssetProvider empty;
  ScopedLogCapture capture;
  const SchemeResponse failed =
      serve_asset_request("app://localhost/a%0A%22" + huge, empty, testing::shipped_security());
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(body_text(failed), "asset not found: a\n\"" + huge);
  const auto errors = manager_lines(capture, LogLevel::error);
  ASSERT_EQ(errors.size(), 1u);
  // The error line quotes the message, so the decoded newline appears as \n and the quote as \".
  EXPECT_TRUE(errors[0].starts_with("Error(\"asset not found: a\\n\\\"aaa"))
      << errors[0].substr(0, 80);
  // Under 1100 bytes: the 1024-byte cap plus the quoting and the count suffix.
  EXPECT_LT(errors[0].size(), 1100u);
  EXPECT_EQ(errors[0].find('\n'), std::string::npos);
}

// Each script placeholder gets its own nonce and the style placeholder another. The policy adds
// 'self' after the one configured source and then the nonces, so script-src has 4 entries and
// style-src 3.
TEST(ServePages, NoncePlaceholdersGetFreshNumbersInPageAndPolicy) {
  testing::MapAssetProvider assets;
  assets.files["/index.html"] =
      "<script nonce=\"__ORVANEL_SCRIPT_NONCE__\">a()</script>"
      "<style nonce=\"__ORVANEL_STYLE_NONCE__\"></style>"
      "<script nonce=\"__ORVANEL_SCRIPT_NONCE__\">b()</script>";
  ShellSecuritySettings security;
  security.csp = "script-src 'unsafe-inline'; style-src https://fonts.example";

  const SchemeResponse response = serve_asset_request("app://localhost/", assets, security);
  const std::string body = body_text(response);
  EXPECT_EQ(body.find("__ORVANEL_"), std::string::npos);

  auto policy = parse_policy(*response.header("Content-Security-Policy"));
  ASSERT_EQ(policy["script-src"].size(), 4u);
  ASSERT_EQ(policy["style-src"].size(), 3u);
  EXPECT_EQ(policy["script-src"][1], "'self'");
  EXPECT_EQ(policy["style-src"][1], "'self'");
  // Strips the 7-character 'nonce- prefix and the closing quote, so size - 8 characters remain.
  auto number = [](const std::string& source) {
    EXPECT_TRUE(source.starts_with("'nonce-") && source.ends_with("'")) << source;
    return source.substr(7, source.size() - 8);
  };
  const std::string first = number(policy["script-src"][2]);
  const std::string second = number(policy["script-src"][3]);
  const std::string style = number(policy["style-src"][2]);
  // Two placeholders with the same text still get different numbers.
  EXPECT_NE(first, second);
  // Each number must sit in the tag it was made for, located by the content that follows it.
  EXPECT_NE(body.find("nonce=\"" + first + "\">a()"), std::string::npos);
  EXPECT_NE(body.find("nonce=\"" + second + "\">b()"), std::string::npos);
  EXPECT_NE(body.find("nonce=\"" + style + "\"></style>"), std::string::npos);
}

// Each invalid stretch in a page becomes one U+FFFD, written as EF BF BD.
TEST(ServePages, InvalidUtf8PageGetsReplacementCharacters) {
  testing::MapAssetProvider assets;
  assets.files["/index.html"] =
      "<p>a\xFF"
      "b\xE2\x82</p>";
  assets.files["/raw.bin"] =
      "a\xFF"
      "b";
  const auto security = testing::shipped_security();
  EXPECT_EQ(body_text(serve_asset_request("app://localhost/", assets, security)),
            "<p>a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD</p>");
  // Only pages are converted; other files go out byte for byte.
  EXPECT_EQ(body_text(serve_asset_request("app://localhost/raw.bin", assets, security)),
            "a\xFF"
            "b");
}

TEST(ServePages, NoConfiguredPolicyMeansNoPolicyHeader) {
  testing::MapAssetProvider assets;
  assets.files["/index.html"] = "<p>x</p>";
  // Digests exist, yet with value-initialised settings there is no policy to extend, so no header
  // is sent and the request still succeeds.
  assets.global = {{CspDigestKind::script, "'sha256-x'"}};
  const SchemeResponse response = serve_asset_request("app://localhost/", assets, {});
  EXPECT_EQ(response.status, 200);
  EXPECT_FALSE(response.header("Content-Security-Policy").has_value());
}

}  // namespace
}  // namespace orvanel::framework
