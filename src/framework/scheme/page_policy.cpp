/*
 * Builds the Content-Security-Policy text for one page. It parses the configured policy into a map
 * from directive name to sources. When modification is allowed, it swaps each nonce placeholder in
 * the page for a random number and appends "'self'", the nonces and the digests to "script-src"
 * and "style-src". It then joins everything back into one string. Every map entry is a view into
 * `configured`, `digests` or the local `Nonces` deque, so all three must live until the joined
 * string is built at the end.
 */
#include "framework/scheme/page_policy.h"

#include <algorithm>
#include <deque>
#include <random>
#include <unordered_map>

namespace orvanel::framework {
namespace {

// Sources point into the configured text, the static digests or `Nonces`;
// only the served policy text is built anew.
using Directives = std::unordered_map<std::string_view, std::vector<std::string_view>>;
using Nonces = std::deque<std::string>;

// Treats space, tab, newline, carriage return and form feed as whitespace, and strips them from
// both ends only.
std::string_view trim(std::string_view text) {
  const auto not_space = [](char c) {
    return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f';
  };
  while (!text.empty() && !not_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && !not_space(text.back())) text.remove_suffix(1);
  return text;
}

Directives parse_policy(std::string_view policy) {
  Directives directives;
  while (!policy.empty()) {
    const std::size_t semicolon = policy.find(';');
    std::string_view part = trim(policy.substr(0, semicolon));
    // With no ';' left, the rest of the text was the last directive and the loop ends.
    policy =
        semicolon == std::string_view::npos ? std::string_view{} : policy.substr(semicolon + 1);
    std::vector<std::string_view> items;
    while (!part.empty()) {
      const std::size_t space = part.find(' ');
      // A position of 0 means the text starts with a space, which produces no item; so "img-src
      // *" yields "img-src" and "*", and runs of spaces never create empty sources.
      if (space != 0) items.push_back(part.substr(0, space));
      part = space == std::string_view::npos ? std::string_view{} : part.substr(space + 1);
    }
    // A segment that is empty or all whitespace, as between ";;", adds no directive.
    if (items.empty()) continue;
    const std::string_view name = items.front();
    items.erase(items.begin());
    directives[name] = std::move(items);  // a repeated directive keeps the later list
  }
  return directives;
}

// Replaces every placeholder by a fresh unpredictable number (CSP nonces must
// not be guessable); returns their sources ("'nonce-N'") in page order.
std::vector<std::string_view> replace_nonces(std::string& page_text, std::string_view placeholder,
                                             Nonces& storage) {
  std::vector<std::string_view> nonces;
  std::size_t pos = 0;
  // The search resumes after the inserted number, so a number is never matched again; the script
  // placeholders are replaced before the style ones.
  while ((pos = page_text.find(placeholder, pos)) != std::string::npos) {
    static thread_local std::random_device device;
    // Two draws are shifted together into one 64-bit value, printed in decimal in place of the
    // placeholder.
    const std::uint64_t value = (std::uint64_t{device()} << 32) | device();
    std::string number = std::to_string(value);
    page_text.replace(pos, placeholder.size(), number);
    pos += number.size();
    // The view points into the string held by the deque; appending to a deque keeps earlier
    // elements in place, so earlier views stay valid.
    nonces.push_back(storage.emplace_back("'nonce-" + number + "'"));
  }
  return nonces;
}

void add_sources(Directives& directives, std::string_view name,
                 const std::vector<std::string_view>& nonces,
                 const std::vector<std::string_view>& hashes) {
  // With no nonces and no digests, the directive is neither created nor changed.
  if (nonces.empty() && hashes.empty()) return;
  // This creates the directive when the configured policy lacks it, so a page with one style
  // digest gains a "style-src 'self' …" entry.
  std::vector<std::string_view>& sources = directives[name];
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end())
    sources.push_back("'self'");
  sources.insert(sources.end(), nonces.begin(), nonces.end());
  sources.insert(sources.end(), hashes.begin(), hashes.end());
}

}  // namespace

std::string build_page_policy(std::string_view configured, const std::vector<CspDigest>& digests,
                              std::string& page_text, CspModification modification) {
  Directives directives = parse_policy(configured);
  Nonces nonces;
  if (modification == CspModification::allowed) {
    std::vector<std::string_view> script_hashes, style_hashes;
    for (const CspDigest& digest : digests)
      (digest.kind == CspDigestKind::style ? style_hashes : script_hashes).push_back(digest.text);
    add_sources(directives, "script-src",
                replace_nonces(page_text, kScriptNoncePlaceholder, nonces), script_hashes);
    add_sources(directives, "style-src", replace_nonces(page_text, kStyleNoncePlaceholder, nonces),
                style_hashes);
  }

  // Each name counts 2 for a "; " separator and each source counts 1 for its space, so
  // {"default-src": ["'self'"]} reserves 20 bytes for the 18-byte "default-src 'self'".
  std::size_t length = 0;
  for (const auto& [name, sources] : directives) {
    length += name.size() + 2;
    for (std::string_view source : sources) length += source.size() + 1;
  }
  std::string policy;
  policy.reserve(length);
  for (const auto& [name, sources] : directives) {
    if (!policy.empty()) policy += "; ";
    policy += name;
    for (std::string_view source : sources) {
      policy += ' ';
      policy += source;
    }
  }
  return policy;
}

}  // namespace orvanel::framework
