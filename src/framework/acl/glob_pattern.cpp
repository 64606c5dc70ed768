#include "framework/acl/glob_pattern.h"

#include "framework/acl/glob_match.h"
#include "framework/text.h"

namespace orvanel::framework::acl {

namespace detail {

namespace {

// One character of `text` at `at`: a whole UTF-8 sequence, or the bytes that
// one U+FFFD would stand for, so that malformed text still advances.
std::size_t character_length(std::string_view text, std::size_t at) {
  return decode_utf8_at(text, at).length;
}

}  // namespace

// The usual single-backtrack matcher: on a mismatch only the last star takes
// one character more, so the work is at most pattern times text. A star
// grows and "?" steps by whole characters, never into the middle of one.
bool glob_match(std::string_view pattern, std::string_view text, QuestionMark question) {
  constexpr std::size_t kNoStar = std::string_view::npos;
  std::size_t p = 0, t = 0;
  std::size_t star = kNoStar, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        star = p++;
        resume = t;
        continue;
      }
      if (c == '?' && question == QuestionMark::wildcard) {
        ++p;
        t += character_length(text, t);
        continue;
      }
      if (c == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star == kNoStar) return false;
    resume += character_length(text, resume);
    p = star + 1;
    t = resume;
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
