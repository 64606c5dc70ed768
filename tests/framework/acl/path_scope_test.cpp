// Path scopes on a real temporary tree with symbolic links.
#include "framework/acl/path_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using orvanel::framework::AppDirs;
using orvanel::framework::Json;
using namespace orvanel::framework::acl;

// Each allow and deny string becomes an entry of the form {"path": ...}.
ScopeLists path_lists(std::vector<std::string> allow, std::vector<std::string> deny = {}) {
  ScopeLists lists;
  for (auto& p : allow) lists.allow.push_back(Json{{"path", p}});
  for (auto& p : deny) lists.deny.push_back(Json{{"path", p}});
  return lists;
}

// Builds a tree per test. "home/data" is a link to "real-data". Inside it, "out" leads to
// "outside", "inner" is a relative link to "sub", "dangling" points at a missing file in
// "outside", and "loop-a" and "loop-b" point at each other.
class PathScopeTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs apart, and removing the root first clears anything a
    // crashed run left behind.
    m_root = fs::temp_directory_path() / ("orvanel-acl-paths-" + std::to_string(::getpid()));
    fs::remove_all(m_root);
    fs::create_directories(m_root / "real-data/sub");
    fs::create_directories(m_root / "outside");
    fs::create_directories(m_root / "home");
    std::ofstream(m_root / "outside/secret") << "s";
    std::ofstream(m_root / "real-data/sub/file") << "f";
    // The data directory itself is reached through a link, as a home on
    // another volume would be.
    fs::create_directory_symlink(m_root / "real-data", m_root / "home/data");
    fs::create_directory_symlink(m_root / "outside", m_root / "real-data/out");
    fs::create_directory_symlink("sub", m_root / "real-data/inner");
    fs::create_symlink(m_root / "outside/new-file", m_root / "real-data/dangling");
    fs::create_symlink("loop-b", m_root / "real-data/loop-a");
    fs::create_symlink("loop-a", m_root / "real-data/loop-b");
    // `data` is the link path, not the real one, so each check must resolve links first. The cache
    // folder is never created.
    m_dirs.data = m_root / "home/data";
    m_dirs.cache = m_root / "home/cache";
    m_dirs.home = m_root / "home";
  }
  void TearDown() override { fs::remove_all(m_root); }

  fs::path m_root;
  AppDirs m_dirs;
};

TEST_F(PathScopeTree, RecursiveScopeAdmitsEverythingBelowAndNothingOutside) {
  PathScope scope = compile_path_scope(path_lists({"$APPDATA", "$APPDATA/**"}), m_dirs);
  const fs::path data = m_dirs.data;
  struct Case {
    fs::path path;
    bool passes;
  };
  const Case cases[] = {
      {data, true},
      {data / "", true},
      {data / "sub/file", true},
      {m_root / "real-data/sub/file", true},  // the same file by its real path
      {data / "not/yet/there.txt", true},
      {data / ".dot/.env", true},
      {data / "inner/file", true},   // a link that stays inside
      {data / "out/secret", false},  // a link that leads out
      {data / "out", false},
      {data / "dangling", false},  // writing through it would create a file outside
      {data / "sub/../../outside/secret", false},
      {data / "out/../sub/file", false},  // ".." after a link steps out of the link's target
      {data / "nope/../sub/file", true},
      {data / "%2e%2e/secret", true},  // a name, not a step
      {data / "loop-a/x", false},
      {m_root / "outside/secret", false},
      {m_dirs.home, false},
      {fs::path(std::string("/tmp\0/x", 7)), false},
      {fs::path(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(path_allowed(scope, c.path), c.passes) << c.path;
  // `allowed_path` answers the resolved real path that the check admitted, not the path as
  // written.
  auto resolved = allowed_path(scope, data / "inner/file");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, m_root / "real-data/sub/file");
}

// Relative paths are taken from the working directory, which is restored afterwards. "." fails
// because "**" needs at least one component below the folder.
TEST_F(PathScopeTree, RelativePathsAreMadeAbsolute) {
  PathScope scope = compile_path_scope(path_lists({"$APPDATA/**"}), m_dirs);
  fs::path previous = fs::current_path();
  fs::current_path(m_root / "real-data");
  EXPECT_TRUE(path_allowed(scope, "sub/file"));
  EXPECT_FALSE(path_allowed(scope, "../outside/secret"));
  EXPECT_FALSE(path_allowed(scope, "."));  // the directory itself is not below it
  fs::current_path(previous);
}

TEST_F(PathScopeTree, PatternShapes) {
  const fs::path data = m_dirs.data;
  struct Case {
    std::string pattern;
    fs::path path;
    bool passes;
  };
  const Case cases[] = {
      {"$APPDATA", data, true},
      {"$APPDATA", data / "sub", false},
      {"$APPDATA/*", data / "sub", true},
      {"$APPDATA/*", data / ".hidden", true},
      {"$APPDATA/*", data / "sub/file", false},
      {"$APPDATA/**", data, false},
      {"$APPDATA/**/file", data / "sub/file", true},
      {"$APPDATA/**/file", data / "file", true},
      {"$APPDATA/s?b/*", data / "sub/file", true},
      {"$APPDATA/*.json", data / "a.json", true},
      {"$APPDATA/*.json", data / "a.json/b", false},
      {"$APPCACHE/**", m_dirs.cache / "x", true},
      {"$APPCACHE/**", data / "x", false},
      {m_root.string() + "/outside/*", m_root / "outside/secret", true},
  };
  for (const Case& c : cases) {
    PathScope scope = compile_path_scope(path_lists({c.pattern}), m_dirs);
    ASSERT_EQ(scope.allow.size(), 1u) << c.pattern;
    EXPECT_EQ(path_allowed(scope, c.path), c.passes) << c.pattern << " vs " << c.path;
  }
  // Each bad pattern is dropped, leaving no allow entries: an unknown variable, a variable with
  // text stuck to it, a relative path, a "." or ".." component, an unset folder, and the empty
  // string.
  for (const char* bad : {"$NOWHERE/**", "$APPDATAX", "relative/*", "$APPDATA/../**",
                          "$APPDATA/./x", "$DOCUMENT/**" /* unset in these dirs */, ""})
    EXPECT_TRUE(compile_path_scope(path_lists({bad}), m_dirs).allow.empty()) << bad;
}

// The pattern with twenty "**" against a path forty components deep must finish without trying
// every split. The pattern still needs at least one component below the folder.
TEST_F(PathScopeTree, AnyDepthComponentsCombine) {
  const fs::path data = m_dirs.data;
  std::string twenty = "$APPDATA";
  for (int i = 0; i < 20; ++i) twenty += "/**";
  fs::path deep = data;
  for (int i = 0; i < 40; ++i) deep /= "d" + std::to_string(i);
  struct Case {
    std::string pattern;
    fs::path path;
    bool passes;
  };
  const Case cases[] = {
      {"$APPDATA/**/a/**/b", data / "a/b", true},
      {"$APPDATA/**/a/**/b", data / "x/a/y/z/b", true},
      {"$APPDATA/**/a/**/b", data / "x/a/y/z/c", false},
      {"$APPDATA/**/**", data / "x", true},
      {"$APPDATA/**/**", data, false},  // the last "**" needs a component
      {"$APPDATA/**/**", data / "x/y", true},
      {"$APPDATA/a/**/*.txt", data / "a/b/c.txt", true},
      {"$APPDATA/a/**/*.txt", data / "a/b/c.txt/d", false},
      {twenty + "/x", deep / "y", false},  // exponential for a backtracking matcher
      {twenty + "/x", deep / "x", true},
      {twenty, deep, true},
      {twenty, data / "a/b", true},
      {twenty, data, false},
  };
  for (const Case& c : cases) {
    PathScope scope = compile_path_scope(path_lists({c.pattern}), m_dirs);
    ASSERT_EQ(scope.allow.size(), 1u) << c.pattern;
    EXPECT_EQ(path_allowed(scope, c.path), c.passes) << c.pattern << " vs " << c.path;
  }
}

// A document or download folder that is unset, or that resolves to the home through a link, drops
// every pattern built on it. The key file in the home stays unreachable, while a real subfolder of
// the home works.
TEST_F(PathScopeTree, AUserFolderThatIsTheHomeAdmitsNothing) {
  std::ofstream(m_root / "home/id_ed25519") << "key";
  fs::create_directory_symlink(m_root / "home", m_root / "home-link");
  const ScopeLists lists = path_lists({"$DOCUMENT", "$DOCUMENT/**", "$DOWNLOAD", "$DOWNLOAD/**"});
  // Not set (an empty path), or set to a link that leads to the home.
  for (const fs::path& folder : {fs::path(), m_root / "home-link"}) {
    AppDirs dirs = m_dirs;
    dirs.document = folder;
    dirs.download = folder;
    PathScope scope = compile_path_scope(lists, dirs);
    EXPECT_TRUE(scope.allow.empty()) << folder;
    EXPECT_FALSE(path_allowed(scope, m_root / "home/id_ed25519")) << folder;
    EXPECT_FALSE(path_allowed(scope, m_root / "home")) << folder;
  }
  AppDirs dirs = m_dirs;
  dirs.document = m_root / "home/Documents";
  EXPECT_TRUE(path_allowed(compile_path_scope(lists, dirs), m_root / "home/Documents/a.txt"));
}

// The "*" in the folder's own name is matched literally, so "aZZb" does not pass.
TEST_F(PathScopeTree, DirectoryTextIsNeverAGlob) {
  fs::create_directories(m_root / "a*b/x");
  fs::create_directories(m_root / "aZZb/x");
  AppDirs dirs = m_dirs;
  dirs.data = m_root / "a*b";
  PathScope scope = compile_path_scope(path_lists({"$APPDATA/**"}), dirs);
  EXPECT_TRUE(path_allowed(scope, m_root / "a*b/x"));
  EXPECT_FALSE(path_allowed(scope, m_root / "aZZb/x"));
}

// With `literal_required`, no wildcard matches a name starting with a dot. Only the spelled-out
// ".config" passes, and its "*" still refuses ".x".
TEST_F(PathScopeTree, LiteralLeadingDotWhenThePluginAsks) {
  ScopeLists lists = path_lists({"$APPDATA/**", "$APPDATA/.config/*"});
  PathScope literal = compile_path_scope(lists, m_dirs, LeadingDot::literal_required);
  EXPECT_TRUE(path_allowed(literal, m_dirs.data / "sub/file"));
  EXPECT_FALSE(path_allowed(literal, m_dirs.data / ".env"));
  EXPECT_FALSE(path_allowed(literal, m_dirs.data / ".git/config"));
  EXPECT_TRUE(path_allowed(literal, m_dirs.data / ".config/x"));
  EXPECT_FALSE(path_allowed(literal, m_dirs.data / ".config/.x"));
}

// A deny pattern carves "sub" out of the allowed tree. A deny pattern that cannot compile sets
// `deny_all` and refuses every path.
TEST_F(PathScopeTree, DenyWinsAndBadDenyClosesTheScope) {
  PathScope scope = compile_path_scope(path_lists({"$APPDATA/**"}, {"$APPDATA/sub/**"}), m_dirs);
  EXPECT_FALSE(path_allowed(scope, m_dirs.data / "sub/file"));
  EXPECT_TRUE(path_allowed(scope, m_dirs.data / "other"));
  PathScope closed = compile_path_scope(path_lists({"$APPDATA/**"}, {"$NOWHERE"}), m_dirs);
  EXPECT_TRUE(closed.deny_all);
  EXPECT_FALSE(path_allowed(closed, m_dirs.data / "other"));
}

}  // namespace
