/*
 * Compiles a shell scope's JSON values into allowed programs and denied names, and looks a program
 * up by name in one compiled scope or across a call's compiled scopes. A deny always wins: each
 * lookup checks the deny list and the deny-all flag before searching the allow entries.
 */
#include "framework/acl/shell_scope.h"

#include <algorithm>

#include "framework/acl/call_access.h"
#include "framework/acl/pattern_scope.h"

namespace orvanel::framework::acl {

namespace {

bool denied(const ShellScope& scope, std::string_view name) {
  return scope.deny_all || std::find(scope.denied_names.begin(), scope.denied_names.end(), name) !=
                               scope.denied_names.end();
}

const ShellProgram* allowed_entry(const ShellScope& scope, std::string_view name) {
  for (const ShellProgram& program : scope.allow)
    if (program.name == name) return &program;
  return nullptr;
}

}  // namespace

ShellScope compile_shell_scope(const ScopeLists& lists) {
  ShellScope scope;
  for (const Json& value : lists.allow) {
    const std::string* name = scope_value_text(value, "name");
    const std::string* cmd = scope_value_text(value, "cmd");
    if (name == nullptr || cmd == nullptr) continue;
    auto args = value.find("args");
    // Only a JSON true admits arguments; a missing "args" or a string "true" leaves the program at
    // ShellArgs::none.
    bool any = args != value.end() && args->is_boolean() && args->get<bool>();
    scope.allow.push_back(ShellProgram{*name, *cmd, any ? ShellArgs::any : ShellArgs::none});
  }
  for (const Json& value : lists.deny) {
    // A deny value without a "name" member is skipped; one whose "name" is not text sets deny_all,
    // so malformed data narrows the scope instead of being ignored.
    if (!value.is_object() || !value.contains("name")) continue;
    if (const std::string* name = scope_value_text(value, "name"))
      scope.denied_names.push_back(*name);
    else
      scope.deny_all = true;
  }
  return scope;
}

const ShellProgram* find_program(const ShellScope& scope, std::string_view name) {
  if (denied(scope, name)) return nullptr;
  return allowed_entry(scope, name);
}

std::optional<ShellProgram> find_program(const CallAccess& access, std::string_view name) {
  auto scopes = access.compiled<ShellScope>("shell", compile_shell_scope);
  const ShellProgram* found = nullptr;
  for (const auto& scope : scopes) {
    // A deny in any scope refuses the name even after an earlier scope matched it, so the loop
    // keeps checking every scope while keeping the first allow match.
    if (denied(*scope, name)) return std::nullopt;
    if (found == nullptr) found = allowed_entry(*scope, name);
  }
  if (found == nullptr) return std::nullopt;
  return *found;
}

}  // namespace orvanel::framework::acl
