/*
 * Tests resolve_app_dirs, which derives the data, cache, log and user folders for an identifier
 * from an injected environment lookup, so no test reads the real environment. User folders come
 * from user-dirs.dirs under XDG_CONFIG_HOME. A recorded folder that resolves to the home itself is
 * left unset.
 */
#include "framework/app_dirs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace orvanel::framework {
namespace {

namespace fs = std::filesystem;

// The map is moved into the lambda, and a name not in it reads as unset (nullopt), not as an empty
// value.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// With only HOME set, data and cache use the XDG defaults under HOME with the identifier appended,
// and log sits inside data.
TEST(AppDirs, FollowTheXdgBaseDirectoriesForTheIdentifier) {
  auto dirs = resolve_app_dirs("com.orvanel.nuvell", env_of({{"HOME", "/home/u"}}));
  EXPECT_EQ(dirs.data, "/home/u/.local/share/com.orvanel.nuvell");
  EXPECT_EQ(dirs.cache, "/home/u/.cache/com.orvanel.nuvell");
  EXPECT_EQ(dirs.log, "/home/u/.local/share/com.orvanel.nuvell/logs");
  EXPECT_EQ(dirs.document, "/home/u/Documents");
  EXPECT_EQ(dirs.download, "/home/u/Downloads");

  // Relative XDG values are ignored, as the XDG rules say.
  dirs = resolve_app_dirs(
      "id", env_of({{"HOME", "/h"}, {"XDG_DATA_HOME", "/x/data"}, {"XDG_CACHE_HOME", "relative"}}));
  EXPECT_EQ(dirs.data, "/x/data/id");
  EXPECT_EQ(dirs.cache, "/h/.cache/id");
}

TEST(AppDirs, UserFoldersComeFromTheDesktopsRecord) {
  // The process id keeps this temporary folder apart from other runs of the test at the same time.
  fs::path config = fs::temp_directory_path() / ("app-dirs-" + std::to_string(::getpid()));
  fs::create_directories(config);
  // "$HOME" in a recorded value is replaced by HOME from the lookup, and an absolute value is
  // taken as written.
  std::ofstream(config / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                           << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                           << "XDG_DOWNLOAD_DIR=\"/data/dl\"\n";
  auto dirs =
      resolve_app_dirs("id", env_of({{"HOME", "/h"}, {"XDG_CONFIG_HOME", config.string()}}));
  EXPECT_EQ(dirs.document, "/h/Dokumente");
  EXPECT_EQ(dirs.download, "/data/dl");
  fs::remove_all(config);
}

TEST(AppDirs, AUserFolderRecordedAsTheHomeIsNotSet) {
  fs::path config = fs::temp_directory_path() / ("app-dirs-home-" + std::to_string(::getpid()));
  fs::create_directories(config);
  struct Case {
    std::string record;  // the value of XDG_DOCUMENTS_DIR
    fs::path document;   // empty: not set
  };
  // $HOME, /h, a trailing slash, "." and a ".." leading back all resolve to the home and leave the
  // folder unset. "/hh" is kept, so the comparison is on whole paths, not on a prefix.
  const Case cases[] = {
      {"\"$HOME\"", {}},  // what xdg-user-dirs writes once ~/Documents is gone
      {"\"$HOME/\"", {}},        {"\"/h\"", {}},
      {"\"/h/\"", {}},           {"\"/h/./\"", {}},
      {"\"$HOME/Docs/..\"", {}}, {"\"$HOME/Docs\"", "/h/Docs"},
      {"\"/hh\"", "/hh"},
  };
  for (const Case& c : cases) {
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=" << c.record << "\n"
                                             << "XDG_DOWNLOAD_DIR=" << c.record << "\n";
    auto dirs =
        resolve_app_dirs("id", env_of({{"HOME", "/h"}, {"XDG_CONFIG_HOME", config.string()}}));
    EXPECT_EQ(dirs.document, c.document) << c.record;
    EXPECT_EQ(dirs.download, c.document) << c.record;
    // home is still reported when the user folders are left unset.
    EXPECT_EQ(dirs.home, "/h");
  }
  fs::remove_all(config);
}

}  // namespace
}  // namespace orvanel::framework
