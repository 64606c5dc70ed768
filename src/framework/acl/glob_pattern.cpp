#include "framework/acl/glob_pattern.h"

#include "framework/acl/glob_match.h"

namespace orvanel::framework::acl {

namespace detail {

namespace {

// Length of the UTF-8 sequence that starts with `lead`; 1 for a stray byte,
// so that malformed text still advances.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text, QuestionMark question) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
      continue;
    }
    if (p < pattern.size()) {
      if (pattern[p] == '?' && question == QuestionMark::wildcard) {
        std::size_t length = utf8_length(static_cast<unsigned char>(text[t]));
        if (t + length <= text.size()) {
          ++p;
          t += length;
          continue;
        }
      } else if (pattern[p] == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    // Let the last star swallow one byte more and retry from there.
    p = star + 1;
    t = ++resume;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace detail

Result<GlobPattern> GlobPattern::compile(std::string_view text) {
  if (text.find('\0') != std::string_view::npos)
    return make_error("label pattern contains a NUL character");
  bool literal = text.find_first_of("*?") == std::string_view::npos;
  return GlobPattern(std::string(text), literal);
}

bool GlobPattern::matches(std::string_view label) const {
  if (m_literal) return label == m_text;
  return detail::glob_match(m_text, label, detail::QuestionMark::wildcard);
}

}  // namespace orvanel::framework::acl
