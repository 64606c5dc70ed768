// Named programs of the shell scope.
#include "framework/acl/shell_scope.h"

#include <gtest/gtest.h>

namespace {

using orvanel::framework::Json;
using namespace orvanel::framework::acl;

// Lookups compare the name field byte for byte, and an entry lacking a name or a cmd is dropped
// rather than found some other way.
TEST(ShellScope, NamesPickEntriesExactly) {
  ScopeLists lists;
  lists.allow = {
      Json{{"args", true}, {"cmd", "/usr/bin/ebook-convert"}, {"name", "convert"}},
      Json{{"args", true}, {"cmd", "/second"}, {"name", "convert"}},
      Json{{"args", false}, {"cmd", "/bin/true"}, {"name", "no-args"}},
      Json{{"args", Json::array({"-v"})}, {"cmd", "/bin/echo"}, {"name", "validators"}},
      Json{{"cmd", "/bin/sh"}},  // no name: never reachable
      Json{{"name", "no-cmd"}},
  };
  ShellScope scope = compile_shell_scope(lists);
  const ShellProgram* convert = find_program(scope, "convert");
  ASSERT_NE(convert, nullptr);
  EXPECT_EQ(convert->cmd, "/usr/bin/ebook-convert");  // the first entry of a name wins
  const std::vector<std::string> args = {"a", "b"};
  // With args true, any argument list is admitted, here one of two arguments.
  EXPECT_TRUE(convert->admits(args));

  const ShellProgram* no_args = find_program(scope, "no-args");
  ASSERT_NE(no_args, nullptr);
  EXPECT_TRUE(no_args->admits({}));
  // With args false, only the empty argument list is admitted.
  EXPECT_FALSE(no_args->admits(args));
  // Argument validators are not supported: only the empty list passes.
  EXPECT_FALSE(find_program(scope, "validators")->admits(args));

  // Changing case, adding spaces, the empty name, the name of an entry without a cmd, and the cmd
  // path itself all miss. Only an exact name finds a program.
  for (const char* name :
       {"Convert", "convert ", " convert", "", "no-cmd", "/usr/bin/ebook-convert"})
    EXPECT_EQ(find_program(scope, name), nullptr) << name;
}

// A deny entry naming a program removes it, and the other programs stay.
TEST(ShellScope, DenyWins) {
  ScopeLists lists;
  lists.allow = {Json{{"args", true}, {"cmd", "/bin/a"}, {"name", "a"}},
                 Json{{"args", true}, {"cmd", "/bin/b"}, {"name", "b"}}};
  lists.deny = {Json{{"name", "a"}}};
  ShellScope scope = compile_shell_scope(lists);
  EXPECT_EQ(find_program(scope, "a"), nullptr);
  EXPECT_NE(find_program(scope, "b"), nullptr);
  // A deny entry whose name is not a string, here 7, does not leave the rest open. After
  // recompiling, even b, which no deny entry names, is gone.
  lists.deny.push_back(Json{{"name", 7}});
  EXPECT_EQ(find_program(compile_shell_scope(lists), "b"), nullptr);
}

}  // namespace
