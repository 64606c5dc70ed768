// scripts/install-desktop-entry.sh: the desktop entry that makes the client
// the handler of "orvanel:" URLs, with stand-ins for the desktop's tools.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "plugin_harness.h"
#include "support/spawned_program.h"

namespace orvanel::testing {
namespace {

// The script is taken from the source tree, using a path fixed when the test is compiled.
const std::string kScript = std::string(ORVANEL_SOURCE_DIR) + "/scripts/install-desktop-entry.sh";

class DesktopEntry : public ::testing::Test {
 protected:
  // The entry and icons go under temp/share. The two desktop tools found on PATH are recorders
  // that write their arguments, one per line, into the named files.
  void SetUp() override {
    environment.set("XDG_DATA_HOME", temp.path() / "share");
    path.add_recorder("xdg-mime", temp.path() / "xdg-mime.txt");
    path.add_recorder("update-desktop-database", temp.path() / "update.txt");
  }

  // Reads the child's output until it ends or the deadline passes, then waits for it. Returns the
  // exit code, or -1 when the child did not exit normally in time.
  int install(const std::string& binary) {
    SpawnedProgram child({"bash", kScript, binary});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (child.read_line(deadline)) {
    }
    auto status = child.wait_exit(20);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

  TempDir temp;
  StandInPath path{temp.path() / "bin"};
  ScopedEnvironment environment;
  // The place the entry is expected to appear under XDG_DATA_HOME.
  fs::path entry = temp.path() / "share/applications/com.orvanel.nuvell.desktop";
};

TEST_F(DesktopEntry, RegistersTheSchemeHandlerForTheBinary) {
  // The folder name contains a space, so the Exec line must quote the program.
  fs::path binary = temp.path() / "build dir/orvanel";
  write_file(binary, "#!/bin/sh\n", fs::perms::owner_all);
  ASSERT_EQ(install(binary.string()), 0);

  std::string text = read_file(entry);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=Orvanel\n"), std::string::npos)
      << text;
  // The quoted program is followed by %u, which receives the URL.
  EXPECT_NE(text.find("\nExec=\"" + binary.string() + "\" %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMimeType=x-scheme-handler/orvanel;\n"), std::string::npos) << text;
  // The recorded arguments show the call "xdg-mime default com.orvanel.nuvell.desktop
  // x-scheme-handler/orvanel".
  EXPECT_EQ(read_file(temp.path() / "xdg-mime.txt"),
            "default\ncom.orvanel.nuvell.desktop\nx-scheme-handler/orvanel\n");
  // update-desktop-database is given the applications folder it must refresh.
  EXPECT_EQ(read_file(temp.path() / "update.txt"),
            (temp.path() / "share/applications").string() + "\n");
}

TEST_F(DesktopEntry, QuotesAPathWithReservedCharacters) {
  fs::path binary = temp.path() / "a$b%c\"d`e\\f/orvanel";
  write_file(binary, "#!/bin/sh\n", fs::perms::owner_all);
  ASSERT_EQ(install(binary.string()), 0);
  // Exec quoting first ('"', '`', '$', '\' escaped, '%' doubled), then every
  // backslash of the string value escaped once more.
  std::string dir = temp.path().string();
  // For the folder a$b%c"d`e\f, Exec quoting gives a\$b%%c\"d\`e\\f. Doubling each backslash then
  // gives a\\$b%%c\\"d\\`e\\\\f, which is written here with C++ escapes on top.
  std::string expected = "\nExec=\"" + dir + "/a\\\\$b%%c\\\\\"d\\\\`e\\\\\\\\f/orvanel\" %u\n";
  EXPECT_NE(read_file(entry).find(expected), std::string::npos)
      << read_file(entry) << "\nwanted" << expected;
}

// Quoting only where the Exec grammar needs it: some xdg-open versions cannot
// start a quoted program.
TEST_F(DesktopEntry, QuotesTheProgramOnlyWhenItNeedsQuotes) {
  struct Case {
    std::string folder;
    std::string exec_path;  // after the temporary folder
  };
  // Letters, digits and the characters -_.+ stay unquoted, and % is only doubled. A space or a ~
  // forces quotes. In a quoted case '@' marks where the temp folder goes, because the quote must
  // come before it.
  const Case cases[] = {
      {"plain-dir_1.0+x", "/plain-dir_1.0+x/orvanel"},
      {"per%cent", "/per%%cent/orvanel"},
      {"with space", "\"@/with space/orvanel\""},
      {"tilde~", "\"@/tilde~/orvanel\""},
  };
  for (const auto& c : cases) {
    fs::path binary = temp.path() / c.folder / "orvanel";
    write_file(binary, "#!/bin/sh\n", fs::perms::owner_all);
    // Every case installs over the same entry file, so each check reads the latest install.
    ASSERT_EQ(install(binary.string()), 0) << c.folder;
    std::string expected = c.exec_path;
    if (expected.front() == '"') {
      expected.replace(expected.find('@'), 1, temp.path().string());
    } else {
      expected = temp.path().string() + expected;
    }
    EXPECT_NE(read_file(entry).find("\nExec=" + expected + " %u\n"), std::string::npos)
        << read_file(entry) << "\nwanted Exec=" << expected;
  }
}

TEST_F(DesktopEntry, NamesTheIconAndWindowClassAndUninstallsCleanly) {
  fs::path binary = temp.path() / "bin/orvanel-client";
  write_file(binary, "#!/bin/sh\n", fs::perms::owner_all);
  ASSERT_EQ(install(binary.string()), 0);
  std::string text = read_file(entry);
  EXPECT_NE(text.find("\nIcon=com.orvanel.nuvell\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nStartupWMClass=Orvanel\n"), std::string::npos) << text;
  // The same three icon sizes must appear on install and be gone after uninstall.
  const char* sizes[] = {"32x32", "128x128", "256x256"};
  for (const char* size : sizes) {
    EXPECT_TRUE(
        fs::exists(temp.path() / "share/icons/hicolor" / size / "apps/com.orvanel.nuvell.png"))
        << size;
  }
  // command -v exits 0 only when the validator exists, so this check is skipped where the tool is
  // missing.
  if (::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
    std::string command = "desktop-file-validate '" + entry.string() + "' >/dev/null";
    EXPECT_EQ(::system(command.c_str()), 0) << text;
  }

  // The uninstall must delete only this scheme's default line from mimeapps.list, found through
  // XDG_CONFIG_HOME, and keep the other lines.
  fs::path mimeapps = temp.path() / "config/mimeapps.list";
  write_file(mimeapps,
             "[Default Applications]\nx-scheme-handler/orvanel=com.orvanel.nuvell.desktop\n"
             "text/plain=other.desktop\n");
  environment.set("XDG_CONFIG_HOME", temp.path() / "config");
  SpawnedProgram child({"bash", kScript, "--uninstall"});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (child.read_line(deadline)) {
  }
  auto status = child.wait_exit(20);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_FALSE(fs::exists(entry));
  for (const char* size : sizes)
    EXPECT_FALSE(
        fs::exists(temp.path() / "share/icons/hicolor" / size / "apps/com.orvanel.nuvell.png"));
  EXPECT_EQ(read_file(mimeapps), "[Default Applications]\ntext/plain=other.desktop\n");
}

TEST_F(DesktopEntry, RefusesAMissingBinaryAndWritesNothing) {
  // A missing binary gives a nonzero status before anything is written; the absent recorder file
  // shows that xdg-mime never ran.
  EXPECT_NE(install((temp.path() / "missing").string()), 0);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(temp.path() / "xdg-mime.txt"));
}

}  // namespace
}  // namespace orvanel::testing
