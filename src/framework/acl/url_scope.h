// URL scopes of the HTTP and opener plugins, and the URL patterns of remote
// grant contexts.
//
// A request URL is decided on its canonical form, the one the request then
// uses: parsed and normalised by libcurl (numeric IPv4 forms become dotted
// quads, "%"-escapes in the host are decoded, dot segments of the path are
// removed), with scheme and host in lower case. A host in Unicode of an
// http(s), ws(s), ftp or file URL becomes its ASCII form (UTS #46,
// non-transitional: "bücher.example" -> "xn--bcher-kva.example"), which the
// decision and the request both use. A URL that libcurl refuses (bad port,
// bad host), a host whose last label is a number but which is no valid IPv4
// address ("256.0.0.1"), a Unicode host that cannot be converted or belongs to
// another scheme, and any URL with control characters or spaces do not parse
// and are refused.
//
// Pattern syntax: "scheme://host[:port][/path]" or "scheme:rest". Within the
// host, the path and the rest, "*" stands for any run of characters, dots and
// slashes included; the port is a number or "*" (any port). A pattern without
// port admits any port, one without path any path, query and fragment. Scheme
// and host compare exactly after lower-casing: "localhost." and "[::1]" are
// not "localhost".
//
// Compiled scopes are immutable and may be read from any thread. Nothing here
// fails with an exception; parse failures are results, a failed match is false.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl/pattern_scope.h"
#include "framework/acl/permission_tables.h"
#include "framework/result.h"

namespace orvanel::framework::acl {

struct CallAccess;

struct CanonicalUrl {
  std::string scheme;              // lower case
  bool hierarchical = true;        // "scheme://authority..." rather than "scheme:rest"
  std::string host;                // lower case; IPv6 in brackets; empty for "scheme:rest"
  bool host_from_unicode = false;  // `host` was given in Unicode and converted
  std::uint32_t port = 0;          // explicit or the scheme's default; 0 when unknown
  std::string path;                // "/..." for hierarchical URLs
  std::string rest;                // everything after "scheme:" (the whole opaque part)
  std::string text;                // the normalised URL, as a request should use it
};

Result<CanonicalUrl> canonicalize_url(std::string_view url);

class UrlPattern {
 public:
  static Result<UrlPattern> compile(std::string_view text);

  bool matches(const CanonicalUrl& url) const;
  const std::string& text() const { return m_text; }

 private:
  UrlPattern() = default;

  std::string m_text;
  std::string m_scheme;
  bool m_hierarchical = true;
  std::string m_host;                   // glob
  std::optional<std::uint32_t> m_port;  // absent: any port
  std::optional<std::string> m_path;    // glob; absent: any path
  std::string m_rest;                   // glob over the opaque part
};

// The compiled form of one scope's "url" values. Values without a "url"
// member belong to other matchers and are skipped. An allow value that does
// not compile admits nothing; a deny value that does not compile denies
// everything, so bad data never widens a scope.
using UrlScope = PatternScope<UrlPattern>;

UrlScope compile_url_scope(const ScopeLists& lists);

// True when an allow pattern matches and no deny pattern does.
bool url_allowed(const UrlScope& scope, const CanonicalUrl& url);
bool url_allowed(const UrlScope& scope, std::string_view url);

// Decides `url` against a passing call's command scope and its plugin's
// global scope together: admitted when an allow entry of either matches and
// no deny entry of either does. Each scope is compiled once, into its cache.
bool url_allowed(const CallAccess& access, const CanonicalUrl& url);
bool url_allowed(const CallAccess& access, std::string_view url);

}  // namespace orvanel::framework::acl
