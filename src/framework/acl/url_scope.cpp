/*
 * Decides URLs on the canonical form they will be requested with, and matches compiled "url" scope
 * patterns against it. canonicalize_url checks the raw text and splits off the scheme. It keeps a
 * non-special scheme without "//" as opaque "scheme:rest"; otherwise libcurl parses and normalises
 * the URL, Unicode hosts become ASCII, and hosts, ports and paths whose canonical text would not
 * parse again are refused. UrlPattern::compile splits patterns by hand instead, so "*" survives in
 * host and path. Each url_allowed overload canonicalizes first and refuses a URL that does not
 * parse.
 */
#include "framework/acl/url_scope.h"

#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "framework/acl/call_access.h"
#include "framework/acl/glob_match.h"
#include "framework/text.h"

namespace orvanel::framework::acl {

namespace {

using detail::glob_match;
using detail::QuestionMark;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// RFC 3986 §3.1: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
std::optional<std::size_t> scheme_length(std::string_view text) {
  // Yields the index of the first ':', which is the scheme's length: "Http:x" gives 4. No ':' at
  // all, or a disallowed character before it, means no scheme.
  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return i;
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool has_control_or_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

std::optional<std::uint32_t> parse_port(std::string_view text) {
  // Rejects more than five characters and anything from_chars does not consume wholly: "65535"
  // passes, "65536" fails the range test, and "8a" and "+8" fail.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535)
    return std::nullopt;
  return value;
}

// Whether a host "ends in a number" (the last label, ignoring one trailing
// dot, is decimal or 0x-hexadecimal), which makes it an IPv4 address or invalid.
bool ends_in_number(std::string_view host) {
  // One trailing dot is dropped first, so "10.0.0.1." ends in "1"; "a.0x1F" counts as a number,
  // and so does a bare "0x", whose empty hex tail passes the check.
  if (host.ends_with('.')) host.remove_suffix(1);
  std::string_view last =
      host.substr(host.rfind('.') == std::string_view::npos ? 0 : host.rfind('.') + 1);
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), is_digit)) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
    return std::all_of(last.begin() + 2, last.end(), [](char c) {
      return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
  return false;
}

// Four decimal parts 0..255 without leading zeros: the form libcurl gives
// every valid numeric host.
bool is_dotted_quad(std::string_view host) {
  int parts = 0;
  while (true) {
    auto dot = host.find('.');
    std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_digit))
      return false;
    if (part.size() > 1 && part[0] == '0') return false;
    int value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

struct CurlUrl {
  CURLU* handle = curl_url();
  ~CurlUrl() { curl_url_cleanup(handle); }

  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    // Copies libcurl's allocated text and frees it with curl_free; an absent or unreadable part
    // gives nothing.
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || text == nullptr)
      return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
  }
};

bool has_non_ascii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x80; });
}

// UTS #46 non-transitional processing (IDNA2008 with the Unicode mapping, as
// browsers do): "bücher.example" -> "xn--bcher-kva.example". None when the
// name cannot be converted.
std::optional<std::string> host_to_ascii(const std::string& host) {
  char* ascii = nullptr;
  if (idn2_to_ascii_8z(host.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK ||
      ascii == nullptr)
    return std::nullopt;
  std::string converted(ascii);
  idn2_free(ascii);
  return converted;
}

bool has_encoded_separator(std::string_view path) {
  // Checks each '%' that has two characters after it; %2e, %2f and %5c in either case count.
  for (std::size_t i = 0; i + 2 < path.size(); ++i) {
    if (path[i] != '%') continue;
    std::string code = to_ascii_lower(path.substr(i + 1, 2));
    if (code == "2e" || code == "2f" || code == "5c") return true;
  }
  return false;
}

// "/c:" or "/c|", alone or before a slash or a backslash.
bool is_drive_letter_path(std::string_view path) {
  // path[0] is the leading slash: "/c:" and "/C|/x" match, while "/cd:" and "/c:x" do not.
  return path.size() >= 3 && is_alpha(path[1]) && (path[2] == ':' || path[2] == '|') &&
         (path.size() == 3 || path[3] == '/' || path[3] == '\\');
}

}  // namespace

Result<CanonicalUrl> canonicalize_url(std::string_view url) {
  if (url.empty() || has_control_or_space(url)) return make_error("invalid URL");
  auto length = scheme_length(url);
  if (!length) return make_error("invalid URL: no scheme");
  CanonicalUrl canonical;
  canonical.scheme = to_ascii_lower(url.substr(0, *length));
  std::string_view after = url.substr(*length + 1);

  // Special schemes always go to libcurl, even without "//". A URL such as "mailto:a@b" instead
  // keeps rest "a@b" and text "mailto:a@b", with no host or path and port 0.
  if (!after.starts_with("//") && !is_special_scheme(canonical.scheme)) {
    canonical.hierarchical = false;
    canonical.rest = std::string(after);
    canonical.text = canonical.scheme + ":" + canonical.rest;
    return canonical;
  }

  CurlUrl parsed;
  if (parsed.handle == nullptr) return make_error("invalid URL");
  std::string input(url);
  // libcurl keeps "file:name" with a path that has no leading slash, and its
  // text then no longer parses; read it as browsers do, "file:///name".
  if (canonical.scheme == "file" && !after.starts_with('/'))
    input = "file:///" + std::string(after);
  // CURLU_NON_SUPPORT_SCHEME lets libcurl parse schemes it does not itself support.
  if (curl_url_set(parsed.handle, CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK)
    return make_error("invalid URL");

  auto host = parsed.get(CURLUPART_HOST);
  std::string host_text = host.value_or("");
  // A host in Unicode is decided on, and reached by, its ASCII form.
  if (has_non_ascii(host_text) && is_special_scheme(canonical.scheme)) {
    auto ascii = host_to_ascii(host_text);
    if (!ascii) return make_error("invalid URL: host");
    host_text = std::move(*ascii);
    canonical.host_from_unicode = true;
  }
  canonical.host = to_ascii_lower(host_text);
  // Any byte of 0x80 or more (a Unicode host of a non-special scheme), '*' or '%' refuses the
  // host, so no wildcard or escape reaches pattern matching.
  if (std::any_of(canonical.host.begin(), canonical.host.end(),
                  [](unsigned char c) { return c >= 0x80 || c == '*' || c == '%'; }))
    return make_error("invalid URL: host");
  if (!canonical.host.starts_with('[') && ends_in_number(canonical.host) &&
      !is_dotted_quad(canonical.host))
    return make_error("invalid URL: host");
  // libcurl gets the lower-cased or ASCII host back only when it differs, so the canonical text
  // carries the same host the decision used.
  if (host && *host != canonical.host &&
      curl_url_set(parsed.handle, CURLUPART_HOST, canonical.host.c_str(), 0) != CURLUE_OK)
    return make_error("invalid URL: host");

  // CURLU_DEFAULT_PORT fills in the scheme's default (443 for https); when libcurl knows no port,
  // port stays 0.
  if (auto port = parsed.get(CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
    auto number = parse_port(*port);
    if (!number) return make_error("invalid URL: port");
    canonical.port = *number;
  }
  canonical.path = parsed.get(CURLUPART_PATH).value_or("/");
  if (!canonical.path.starts_with('/')) return make_error("invalid URL: path");
  // libcurl refuses a Windows drive letter in a file URL, except when a query
  // follows it; refuse it always so that the canonical text parses again.
  if (canonical.scheme == "file" && is_drive_letter_path(canonical.path))
    return make_error("invalid URL: path");
  auto text = parsed.get(CURLUPART_URL);
  if (!text) return make_error("invalid URL");
  canonical.text = std::move(*text);
  canonical.rest = canonical.text.substr(canonical.scheme.size() + 1);
  return canonical;
}

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
  if (text.empty() || has_control_or_space(text)) return make_error("invalid URL pattern");
  auto length = scheme_length(text);
  if (!length) return make_error("invalid URL pattern: no scheme");
  UrlPattern pattern;
  pattern.m_text = std::string(text);
  pattern.m_scheme = to_ascii_lower(text.substr(0, *length));
  std::string_view after = text.substr(*length + 1);
  // Unlike canonicalize_url, a pattern without "//" is opaque even when its scheme is special.
  if (!after.starts_with("//")) {
    pattern.m_hierarchical = false;
    pattern.m_rest = std::string(after);
    return pattern;
  }
  after.remove_prefix(2);
  std::size_t slash = after.find('/');
  std::string_view authority = after.substr(0, slash);
  if (slash != std::string_view::npos) pattern.m_path = std::string(after.substr(slash));
  // Userinfo, a query or a fragment in the authority refuses the pattern; with no '/' the path
  // stays absent and admits any path.
  if (authority.find_first_of("@?#") != std::string_view::npos)
    return make_error("invalid URL pattern: authority");

  std::string_view host = authority, port;
  bool has_port = false;
  // A bracketed host may be followed only by ':port'; other hosts split at the last ':', so
  // "host:" leaves an empty port that parse_port refuses.
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return make_error("invalid URL pattern: host");
    host = authority.substr(0, close + 1);
    std::string_view tail = authority.substr(close + 1);
    if (!tail.empty()) {
      if (tail[0] != ':') return make_error("invalid URL pattern: host");
      port = tail.substr(1);
      has_port = true;
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    has_port = true;
  }
  if (host.empty()) return make_error("invalid URL pattern: host");
  pattern.m_host = to_ascii_lower(host);
  if (has_port && port != "*") {
    auto number = parse_port(port);
    if (!number) return make_error("invalid URL pattern: port");
    pattern.m_port = *number;
  }
  return pattern;
}

bool UrlPattern::matches(const CanonicalUrl& url) const {
  if (url.scheme != m_scheme) return false;
  // An opaque pattern globs over the URL's whole rest, even when the URL is hierarchical; a
  // hierarchical pattern never matches an opaque URL.
  if (!m_hierarchical) return glob_match(m_rest, url.rest, QuestionMark::literal);
  if (!url.hierarchical) return false;
  if (!glob_match(m_host, url.host, QuestionMark::literal)) return false;
  if (m_port && *m_port != url.port) return false;
  if (m_path) {
    // An escaped dot or slash may be read as a path step by the server.
    if (has_encoded_separator(url.path)) return false;
    if (!glob_match(*m_path, url.path, QuestionMark::literal)) return false;
  }
  return true;
}

UrlScope compile_url_scope(const ScopeLists& lists) {
  return compile_pattern_scope<UrlPattern>(lists, "url", &UrlPattern::compile);
}

bool url_allowed(const UrlScope& scope, const CanonicalUrl& url) {
  return scope_admits(scope, url);
}

bool url_allowed(const UrlScope& scope, std::string_view url) {
  auto canonical = canonicalize_url(url);
  return canonical.ok() && url_allowed(scope, *canonical);
}

bool url_allowed(const CallAccess& access, const CanonicalUrl& url) {
  auto scopes = access.compiled<UrlScope>("url", compile_url_scope);
  return scopes_admit(scopes, url);
}

bool url_allowed(const CallAccess& access, std::string_view url) {
  auto canonical = canonicalize_url(url);
  return canonical.ok() && url_allowed(access, *canonical);
}

}  // namespace orvanel::framework::acl
