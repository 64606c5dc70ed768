/*
 * Turns URL texts into the window's navigation verdicts without keeping any state between calls.
 * scheme_of and origin_of parse just enough of a URL, make_navigation_policy gathers lower-cased
 * origins and deep-link schemes, and is_own_page compares a URL's prefix with those origins.
 * decide_navigation checks its cases in a fixed order: own page or empty document first, then
 * in-place loads that no page followed, then whether the top document is an own page, and last the
 * URL's scheme against the deep-link and opener schemes.
 */
#include "framework/navigation_policy.h"

#include <algorithm>
#include <array>

#include "framework/scheme/app_scheme.h"
#include "framework/text.h"

namespace orvanel::framework {
namespace {

constexpr std::array<std::string_view, 4> kOpenerSchemes = {"http", "https", "mailto", "tel"};
// Empty documents that frames and new views start with; they show nothing
// that came from elsewhere.
constexpr std::array<std::string_view, 2> kEmptyDocuments = {"about:blank", "about:srcdoc"};

// RFC 3986 §3.1: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), lower-cased;
// empty when the URL has none.
std::string scheme_of(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(url[0])) return {};
  // Any character outside the allowed set voids the scheme, so "a b:c" has none.
  for (char c : url.substr(0, colon))
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  return to_ascii_lower(url.substr(0, colon));
}

// "scheme://host[:port]" of an absolute hierarchical URL, as written.
std::optional<std::string> origin_of(std::string_view url) {
  auto separator = url.find("://");
  if (separator == std::string_view::npos || scheme_of(url).empty()) return std::nullopt;
  auto path = url.find_first_of("/?#", separator + 3);
  return to_ascii_lower(url.substr(0, path));
}

bool contains(const auto& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// All leading slashes are dropped so that exactly one '/' follows the origin: "/index.html",
// "//index.html" and "index.html" all give kAppOrigin + "/index.html".
std::string start_page_url(const WindowSettings& settings) {
  std::string_view page = settings.start_page;
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  return std::string(kAppOrigin) + "/" + std::string(page);
}

NavigationPolicy make_navigation_policy(std::string_view start_url,
                                        const std::optional<std::string>& dev_url,
                                        std::vector<std::string> deep_link_schemes) {
  NavigationPolicy policy;
  // is_own_page compares a lower-cased URL prefix with each entry, so an entry holding capitals
  // would never match.
  policy.own_origins.emplace_back(kAppOrigin);
  if (dev_url) {
    auto dev_origin = origin_of(*dev_url);
    // The development origin counts only when the start URL has the same origin; a start URL with
    // no origin compares as nullopt and fails.
    if (dev_origin && origin_of(start_url) == dev_origin) policy.own_origins.push_back(*dev_origin);
  }
  // Lower-casing here matches scheme_of, which returns lower-case schemes.
  for (auto& scheme : deep_link_schemes) policy.deep_link_schemes.push_back(to_ascii_lower(scheme));
  return policy;
}

bool is_own_page(const NavigationPolicy& policy, std::string_view url) {
  for (const auto& origin : policy.own_origins) {
    // The character after the origin must be '/', which rejects a longer host as well as the bare
    // origin with no path; the cheap size test runs before any lower-casing.
    if (url.size() <= origin.size() || url[origin.size()] != '/') continue;
    if (to_ascii_lower(url.substr(0, origin.size())) == origin) return true;
  }
  return false;
}

NavigationVerdict decide_navigation(const NavigationPolicy& policy,
                                    const NavigationRequest& request) {
  // The window stays the one window: nothing opens a second one.
  bool in_place = !request.new_window;
  // Own pages and empty documents load only in place; the same URL asked for in a new window is
  // refused.
  if (is_own_page(policy, request.url) || contains(kEmptyDocuments, request.url))
    return in_place ? NavigationVerdict::load : NavigationVerdict::refuse;
  // History and embedder loads of any other URL load in place without the checks below, so only
  // followed links and new-window requests continue.
  if (in_place && request.cause != NavigationCause::followed) return NavigationVerdict::load;
  // Only the application's own pages may hand URLs out of the window.
  if (!is_own_page(policy, request.top_document_url)) return NavigationVerdict::refuse;
  // From here on the request comes from an own page and its target is not one.
  std::string scheme = scheme_of(request.url);
  // A relative or malformed URL has no scheme and is refused.
  if (scheme.empty()) return NavigationVerdict::refuse;
  // Deep-link schemes are checked before opener schemes, so a scheme in both lists, such as
  // "https", goes to the deep-link plugin.
  if (contains(policy.deep_link_schemes, scheme)) return NavigationVerdict::deep_link;
  if (contains(kOpenerSchemes, scheme)) return NavigationVerdict::open_outside;
  return NavigationVerdict::refuse;
}

bool frame_may_load(const NavigationPolicy& policy, std::string_view url,
                    std::string_view top_document_url) {
  // True for any URL that is not an application page; an application page only when the top
  // document is an application page too.
  return !is_own_page(policy, url) || is_own_page(policy, top_document_url);
}

}  // namespace orvanel::framework
