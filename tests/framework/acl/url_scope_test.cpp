// Canonical request URLs and URL patterns.
#include "framework/acl/url_scope.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using orvanel::framework::Json;
using namespace orvanel::framework::acl;

// Each case gives the host and port the canonical form must carry, or nullptr when
// canonicalize_url must refuse. Decimal, hex and octal spellings of an IPv4 address all come out
// as 127.0.0.1.
TEST(CanonicalUrl, NormalisedFormIsWhatIsDecided) {
  struct Case {
    const char* url;
    const char* host;  // nullptr: refused
    std::uint32_t port;
  };
  const Case cases[] = {
      {"http://2130706433/", "127.0.0.1", 80},
      {"http://0x7f.1/", "127.0.0.1", 80},
      {"http://0177.0.0.1:8080/", "127.0.0.1", 8080},
      {"HTTP://LocalHost/", "localhost", 80},
      {"https://%6cocalhost/", "localhost", 443},
      {"http://localhost./", "localhost.", 80},
      {"http://[::1]:3000/", "[::1]", 3000},
      {"http://127.0.0.1@evil.test/", "evil.test", 80},
      {"http://256.0.0.1/", nullptr, 0},
      {"http://1.2.3.4.5/", nullptr, 0},
      {"http://4294967296/", nullptr, 0},
      {"http://localhost:65536/", nullptr, 0},
      {"http://loc alhost/", nullptr, 0},
      {"http://localhost/\x01", nullptr, 0},
      {"//localhost/", nullptr, 0},
      {"http:localhost", nullptr, 0},
  };
  for (const Case& c : cases) {
    auto url = canonicalize_url(c.url);
    // For refused cases only the failure is checked; the error text is not compared.
    if (c.host == nullptr) {
      EXPECT_FALSE(url.ok()) << c.url;
      continue;
    }
    ASSERT_TRUE(url.ok()) << c.url << ": " << url.error();
    EXPECT_EQ(url->host, c.host) << c.url;
    EXPECT_EQ(url->port, c.port) << c.url;
  }
  // The text is rebuilt from the parts: the scheme and host are lowered, /a/../b is resolved to /b
  // and the query is kept. The path field holds the path without the query.
  auto url = canonicalize_url("HTTP://LOCALHOST:8080/a/../b?q=1");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->text, "http://localhost:8080/b?q=1");
  EXPECT_EQ(url->path, "/b");
  // A scheme without "//" gives a non-hierarchical URL. Its scheme is lowered and everything after
  // the colon is kept verbatim as rest.
  auto mail = canonicalize_url("MailTo:a@b.test");
  ASSERT_TRUE(mail.ok());
  EXPECT_FALSE(mail->hierarchical);
  EXPECT_EQ(mail->scheme, "mailto");
  EXPECT_EQ(mail->rest, "a@b.test");
}

// A file URL written without slashes is read as browsers read it, and every
// canonical text parses back to itself.
TEST(CanonicalUrl, FileUrlsWithoutSlashesReadBackToThemselves) {
  const std::pair<const char*, const char*> cases[] = {
      {"file:]:xcC-CCC", "file:///]:xcC-CCC"},
      {"file:notes.txt", "file:///notes.txt"},
      {"FILE:a/b", "file:///a/b"},
      {"file:/etc/hosts", "file:///etc/hosts"},
      {"file:///etc/hosts", "file:///etc/hosts"},
      {"file:///pq:?x", "file:///pq:"},
  };
  for (const auto& [input, text] : cases) {
    SCOPED_TRACE(input);
    auto url = canonicalize_url(input);
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url->text, text);
    // Parsing the canonical text again must yield the same text, so canonicalisation is stable on
    // its own output.
    auto again = canonicalize_url(url->text);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->text, url->text);
  }
  // Also when dot segments or a backslash only make it one after parsing.
  for (const char* drive : {"file:///c:/x", "file:///p:?q", "file:p:?/x", "file:///C|",
                            "file:///s:\\d", "file:http/../s:\\dhtt+://a/q"})
    EXPECT_FALSE(canonicalize_url(drive).ok()) << drive;
}

// Hosts of special schemes are lowered, percent-decoded and width-mapped before being turned into
// their xn-- form. A text of nullptr means the URL must be refused.
TEST(CanonicalUrl, UnicodeHostsAreDecidedAndRequestedInTheirAsciiForm) {
  struct Case {
    const char* url;
    const char* text;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://bücher.example/a?b=1", "https://xn--bcher-kva.example/a?b=1"},
      {"https://BÜCHER.example/", "https://xn--bcher-kva.example/"},
      {"https://b%C3%BCcher.example/", "https://xn--bcher-kva.example/"},
      // Non-transitional: "ß" is kept, not turned into "ss".
      {"https://faß.de/", "https://xn--fa-hia.de/"},
      {"https://ｅｘａｍｐｌｅ.com/", "https://example.com/"},
      {"http://bücher.test/", "http://xn--bcher-kva.test/"},
      {"https://\u0301x.test/", nullptr},  // a label may not begin with a combining mark
      {"https://a\xff.test/", nullptr},    // not UTF-8
      {"myapp://bücher/", nullptr},        // only the special schemes' hosts are domains
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = canonicalize_url(c.url);
    if (c.text == nullptr) {
      EXPECT_FALSE(url.ok());
      continue;
    }
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url->text, c.text);
    // Every accepted case here had a non-ASCII or percent-encoded host. The flag is set even where
    // the result, such as example.com, is plain ASCII.
    EXPECT_TRUE(url->host_from_unicode);
  }
  auto ascii = canonicalize_url("https://xn--bcher-kva.example/");
  ASSERT_TRUE(ascii.ok());
  // A host already written in xn-- form is not flagged, though it names the same host as the first
  // case.
  EXPECT_FALSE(ascii->host_from_unicode);

  // The opener's entries admit every URL of their schemes, Unicode hosts included.
  ScopeLists opener;
  for (const char* entry : {"mailto:*", "tel:*", "http://*", "https://*"})
    opener.allow.push_back(Json{{"url", entry}});
  // url_allowed is handed the raw text, and a Unicode host must still fall under the scheme-wide
  // patterns.
  const UrlScope scope = compile_url_scope(opener);
  EXPECT_TRUE(url_allowed(scope, std::string_view("https://bücher.example/")));
  EXPECT_TRUE(url_allowed(scope, std::string_view("http://bücher.example/")));
}

TEST(UrlPattern, PartsOfThePattern) {
  struct Case {
    const char* pattern;
    const char* url;
    bool matches;
  };
  // A "*" in the host is matched against the canonical host text, so it spans dots, and the short
  // form 192.168.1 is compared as 192.168.0.1. A pattern without a path admits every path, query
  // and fragment, and port 80 in an http pattern equals the omitted default.
  const Case cases[] = {
      {"http://localhost:*", "http://localhost:1/", true},
      {"http://localhost:*", "http://localhost/x?y#z", true},
      {"http://localhost:*", "https://localhost/", false},
      {"http://localhost:*", "http://localhost.evil.test:80/", false},
      {"http://localhost:8080", "http://localhost:8080/", true},
      {"http://localhost:8080", "http://localhost:8081/", false},
      {"http://localhost:80", "http://localhost/", true},  // the default port
      {"http://192.168.*.*:*", "http://192.168.1.20:8080/", true},
      {"http://192.168.*.*:*", "http://192.168.local/", false},
      {"http://192.168.*.*:*", "http://192.168.1/", true},        // shorthand for 192.168.0.1
      {"http://10.*.*.*:*", "http://10.0.0.1.evil.test/", true},  // "*" spans dots
      {"http://10.*.*.*:*", "http://110.0.0.1/", false},
      {"https://*", "https://a.b.c:9/any/path?q", true},
      {"https://*.example.test", "https://api.example.test/", true},
      {"https://*.example.test", "https://example.test/", false},
      {"https://a.test/api/*", "https://a.test/api/v1", true},
      {"https://a.test/api/*", "https://a.test/other", false},
      {"https://a.test/api/*", "https://a.test/api/%2e%2e/admin", false},
      {"https://a.test/api/*", "https://a.test/api/../admin", false},
      {"mailto:*", "mailto:x@y", true},
      {"mailto:*", "tel:1", false},
      {"tel:+49*", "tel:+491", true},
      {"http://[::1]:*", "http://[::1]:8/", true},
  };
  for (const Case& c : cases) {
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern.ok()) << c.pattern;
    auto url = canonicalize_url(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " vs " << c.url;
  }
  // Refused patterns: empty, no scheme, no host, an empty host with a port, a non-numeric or too
  // large port, userinfo, and a wildcard scheme.
  for (const char* bad : {"", "localhost", "http://", "http://:80", "http://a:b", "http://u@host",
                          "http://a:70000", "*://x"})
    EXPECT_FALSE(UrlPattern::compile(bad).ok()) << bad;
}

// Allow entries that are not a valid pattern, lack a url field or are not objects are skipped, so
// one of the four survives. A deny entry that cannot be read instead closes the whole scope.
TEST(UrlScope, DenyWinsAndBadValuesNeverWiden) {
  ScopeLists lists;
  lists.allow = {Json{{"url", "https://*"}}, Json{{"url", "not a pattern"}},
                 Json{{"path", "$APPDATA"}}, Json("https://plain.text")};
  lists.deny = {Json{{"url", "https://blocked.test"}}};
  UrlScope scope = compile_url_scope(lists);
  EXPECT_EQ(scope.allow.size(), 1u);
  EXPECT_TRUE(url_allowed(scope, std::string_view("https://fine.test/")));
  EXPECT_FALSE(url_allowed(scope, std::string_view("https://blocked.test/x")));
  // The deny check sees the canonical lower-case host, so upper case in the request does not get
  // past a lower-case deny entry.
  EXPECT_FALSE(url_allowed(scope, std::string_view("https://BLOCKED.test/x")));

  lists.deny.push_back(Json{{"url", 42}});
  UrlScope closed = compile_url_scope(lists);
  EXPECT_TRUE(closed.deny_all);
  EXPECT_FALSE(url_allowed(closed, std::string_view("https://fine.test/")));
  // A default UrlScope with empty lists allows nothing.
  EXPECT_FALSE(url_allowed(UrlScope{}, std::string_view("https://fine.test/")));
}

}  // namespace
