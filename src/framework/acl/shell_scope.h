// The shell plugin's scope: named programs that a page may run.
//
// Each scope value is an object {"name", "cmd", "args"}: the page asks for a
// program by "name"; what runs is that entry's "cmd"; "args" true admits any
// argument list, any other value only the empty list. Names compare as exact
// bytes (no case folding, no trimming); an unknown name is refused, and a
// deny value naming a program refuses it whatever the allow values say.
//
// Compiled scopes are immutable; any thread. Nothing throws.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl/permission_tables.h"

namespace orvanel::framework::acl {

struct CallAccess;

enum class ShellArgs { any, none };

struct ShellProgram {
  std::string name;
  std::string cmd;
  ShellArgs args = ShellArgs::none;

  bool admits(std::span<const std::string> arguments) const {
    return args == ShellArgs::any || arguments.empty();
  }
};

// Values without a text "name" are skipped among the allow values; a deny
// value whose "name" is no text denies every program.
struct ShellScope {
  std::vector<ShellProgram> allow;
  std::vector<std::string> denied_names;
  bool deny_all = false;
};

ShellScope compile_shell_scope(const ScopeLists& lists);

// The program a page asks for by name, or null when the scope does not admit
// that name. The first allow entry of that name wins.
const ShellProgram* find_program(const ShellScope& scope, std::string_view name);

// The same against a passing call's command and global scopes (compiled once
// each); the program is returned by value. Nothing when refused.
std::optional<ShellProgram> find_program(const CallAccess& access, std::string_view name);

}  // namespace orvanel::framework::acl
