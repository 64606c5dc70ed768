// Glob patterns over window and webview labels. Compiled while the
// permission tables are built; matching is read-only, allocation-free and
// safe from any thread.
//
// Syntax: "*" matches any run of characters (also none), "?" exactly one
// character; every other byte stands for itself. Matching compares exact
// bytes: no case folding, no trimming ("Main" and "main " do not match "main").
#pragma once

#include <string>
#include <string_view>

#include "framework/result.h"

namespace orvanel::framework::acl {

class GlobPattern {
 public:
  // Fails on an embedded NUL, which no label can carry.
  static Result<GlobPattern> compile(std::string_view text);

  bool matches(std::string_view label) const;
  const std::string& text() const { return m_text; }

 private:
  explicit GlobPattern(std::string text, bool literal)
      : m_text(std::move(text)), m_literal(literal) {}

  std::string m_text;
  bool m_literal = true;  // no wildcard: a plain comparison
};

}  // namespace orvanel::framework::acl
