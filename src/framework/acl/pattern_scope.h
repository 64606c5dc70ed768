// What the path and URL matchers share: a scope's allow and deny patterns,
// compiled from the text under one member of its values, and the decision
// over them. A deny always wins, and a deny value that cannot be understood
// closes the scope, so a mistake in the tables never widens access.
//
// Compiled scopes are immutable; any thread. Nothing throws.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/acl/permission_tables.h"
#include "framework/result.h"

namespace orvanel::framework::acl {

// The text under `key` of a scope value; null when the value is no object or
// holds no text there.
inline const std::string* scope_value_text(const Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

template <typename Pattern>
struct PatternScope {
  std::vector<Pattern> allow;
  std::vector<Pattern> deny;
  bool deny_all = false;

  template <typename Target>
  bool denies(const Target& target) const {
    return deny_all || any_matches(deny, target);
  }
  template <typename Target>
  bool allows(const Target& target) const {
    return any_matches(allow, target);
  }

 private:
  template <typename Target>
  static bool any_matches(const std::vector<Pattern>& patterns, const Target& target) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const Pattern& pattern) { return pattern.matches(target); });
  }
};

// Compiles the values of `lists` that have a `key` member with `compile`
// (text -> Result<Pattern>); values without one belong to other matchers and
// are skipped. An allow value that does not compile admits nothing; a deny
// value that does not compile, or is no text, denies all.
template <typename Pattern, typename Compile>
PatternScope<Pattern> compile_pattern_scope(const ScopeLists& lists, const char* key,
                                            Compile compile) {
  PatternScope<Pattern> scope;
  for (const Json& value : lists.allow) {
    const std::string* text = scope_value_text(value, key);
    if (text == nullptr) continue;
    if (Result<Pattern> pattern = compile(*text)) scope.allow.push_back(std::move(*pattern));
  }
  for (const Json& value : lists.deny) {
    if (!value.is_object() || !value.contains(key)) continue;
    const std::string* text = scope_value_text(value, key);
    Result<Pattern> pattern = text ? compile(*text) : Result<Pattern>(make_error("not a text"));
    if (pattern)
      scope.deny.push_back(std::move(*pattern));
    else
      scope.deny_all = true;
  }
  return scope;
}

// One scope admits a target that no deny pattern matches and an allow
// pattern does.
template <typename Pattern, typename Target>
bool scope_admits(const PatternScope<Pattern>& scope, const Target& target) {
  return !scope.denies(target) && scope.allows(target);
}

// The scopes of one call (command scopes, then the global one): a deny in any
// of them refuses, an allow in any of them admits.
template <typename Pattern, typename Target>
bool scopes_admit(const std::vector<std::shared_ptr<const PatternScope<Pattern>>>& scopes,
                  const Target& target) {
  bool allowed = false;
  for (const auto& scope : scopes) {
    if (scope->denies(target)) return false;
    allowed = allowed || scope->allows(target);
  }
  return allowed;
}

}  // namespace orvanel::framework::acl
