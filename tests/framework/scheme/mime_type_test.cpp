/*
 * Checks mime_type_for, which picks a content type from a file's leading bytes and its path. A
 * recognised signature decides first, whatever the extension; otherwise the extension is looked up
 * in a table, and text/html answers when neither matches. An svg path skips sniffing.
 */
#include "framework/scheme/mime_type.h"

#include <gtest/gtest.h>

namespace orvanel::framework {
namespace {

// One case: the file bytes, the path they came from and the type expected.
struct MimeCase {
  const char* name;
  std::string content;
  std::string path;
  std::string expected;
};

class MimeTypeChoice : public ::testing::TestWithParam<MimeCase> {};

TEST_P(MimeTypeChoice, PicksSignatureThenExtension) {
  const auto& c = GetParam();
  // Views the string's bytes as unsigned without copying; embedded zero bytes count because those
  // strings are built with the s suffix.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.content.data()),
                                            c.content.size());
  EXPECT_EQ(mime_type_for(bytes, c.path), c.expected);
}

using namespace std::string_literals;

// Beyond the signature cases, HTML is sniffed after leading whitespace and in any letter case,
// even under a route name with no extension. A byte-order mark alone is no signature, and several
// style extensions all map to text/css. The last three cases, a name with no dot, an upper-case
// extension and a png name with only two bytes, all come back as text/html.
INSTANTIATE_TEST_SUITE_P(
    Files, MimeTypeChoice,
    ::testing::Values(
        // Signatures win over the extension.
        MimeCase{"Png", "\x89PNG\r\n\x1A\n...."s, "a.txt", "image/png"},
        MimeCase{"Jpeg", "\xFF\xD8\xFF\xE0"s, "photo.jpg", "image/jpeg"},
        MimeCase{"Gif", "GIF89a..", "x.gif", "image/gif"},
        MimeCase{"Webp", "RIFF\x10\0\0\0WEBPVP8 "s, "x.webp", "image/webp"},
        MimeCase{"Icon", "\0\0\1\0\1\0"s, "favicon.ico", "image/vnd.microsoft.icon"},
        MimeCase{"TrueType", "\0\1\0\0\0\x0A"s, "f.ttf", "font/ttf"},
        MimeCase{"Woff", "wOFF\0\1\0\0"s, "f.woff", "font/woff"},
        MimeCase{"Woff2", "wOF2\0\1\0\0"s, "f.woff2", "font/woff2"},
        MimeCase{"Pdf", "%PDF-1.7", "doc", "application/pdf"},
        MimeCase{"Zip", "PK\3\4...."s, "a.zip", "application/zip"},
        MimeCase{"Gzip", "\x1F\x8B\x08\0"s, "a.gz", "application/x-gzip"},
        MimeCase{"Mp4ByBrand",
                 "\0\0\0\x18"
                 "ftypisom\0\0\0\0mp41isom"s,
                 "v", "video/mp4"},
        MimeCase{"Ogg", "OggS\0\2"s, "a.ogg", "application/ogg"},
        MimeCase{"Mp3", "ID3\4", "a.mp3", "audio/mpeg"},
        MimeCase{"Wasm", "\0asm\1\0\0\0"s, "m.wasm", "application/wasm"},
        MimeCase{"ShellScript", "#!/bin/sh\necho hi\n", "install-kestrin.sh", "text/x-shellscript"},
        MimeCase{"HtmlDocumentUnderRouteName", "<!DOCTYPE html><html>", "books", "text/html"},
        MimeCase{"HtmlAfterWhitespaceAnyCase", "\n  <HtMl lang=en>", "page.txt", "text/html"},
        MimeCase{"HtmlComment", "<!-- x -->", "a.txt", "text/html"},
        MimeCase{"Xml", "<?xml version=\"1.0\"?><urlset/>", "sitemap.xml", "text/xml"},
        // An svg path never sniffs, so an XML prologue stays an svg.
        MimeCase{"SvgWithXmlPrologue", "<?xml version=\"1.0\"?><svg/>", "a.svg", "image/svg+xml"},
        // Plain text (even with a byte-order mark) falls through to the extension table.
        MimeCase{"Utf8BomText", "\xEF\xBB\xBFhello"s, "notes.txt", "text/plain"},
        MimeCase{"Script", "self.x=1", "_next/static/chunks/a.js", "text/javascript"},
        MimeCase{"Module", "export{}", "m.mjs", "text/javascript"},
        MimeCase{"Css", "body{}", "site.css", "text/css"},
        MimeCase{"EmptyCss", "", "empty.css", "text/css"},
        MimeCase{"Less", "a{}", "x.less", "text/css"}, MimeCase{"Sass", "a", "x.sass", "text/css"},
        MimeCase{"Stylus", "a", "x.styl", "text/css"}, MimeCase{"Csv", "a,b", "x.csv", "text/csv"},
        MimeCase{"HtmlByExtension", "plain words", "x.html", "text/html"},
        MimeCase{"Json", "{\"a\":1}", ".well-known/assetlinks.json", "application/json"},
        MimeCase{"JsonLd", "{}", "x.jsonld", "application/ld+json"},
        MimeCase{"Bin", "..", "x.bin", "application/octet-stream"},
        MimeCase{"Rtf", "{\\rtf1}", "x.rtf", "application/rtf"},
        MimeCase{"Mp4ByExtension", "....", "v.mp4", "video/mp4"},
        MimeCase{"IcoByExtension", "....", "x.ico", "image/vnd.microsoft.icon"},
        MimeCase{"Payload", "1:\"$Sreact.fragment\"", "books.txt", "text/plain"},
        MimeCase{"WebManifest", "{\"name\":\"Orvanel\"}", "manifest.webmanifest", "text/html"},
        MimeCase{"NoDotUsesWholePath", "words", "LICENSE", "text/html"},
        MimeCase{"ExtensionIsCaseSensitive", "words", "x.TXT", "text/html"},
        MimeCase{"TooShortForAnySignature", "\x89P"s, "x.png", "text/html"}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace orvanel::framework
