// scripts/install-desktop-entry.sh: the desktop entry that makes the client
// the handler of "orvanel:" URLs, with stand-ins for the desktop's tools.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "plugin_harness.h"
#include "support/child_process.h"

namespace orvanel::testing {
namespace {

const std::string kScript = std::string(ORVANEL_SOURCE_DIR) + "/scripts/install-desktop-entry.sh";

class DesktopEntry : public ::testing::Test {
 protected:
  // Pointing XDG_DATA_HOME into the temp directory makes the script write under temp/share, where
  // `entry` expects the file; each recorder gets its own output file for the assertions.
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1);
    path.add_recorder("xdg-mime", temp.path() / "xdg-mime.txt");
    path.add_recorder("update-desktop-database", temp.path() / "update.txt");
  }
  // Unset so later tests in the same process do not see a deleted directory.
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

  // Runs the script under bash, reads its output until read_line returns false or 20 s pass, then
  // waits for the exit; the result is the exit code, or -1 when no normal exit was seen.
  int install(const std::string& binary) {
    ChildProcess child({"bash", kScript, binary});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (child.read_line(deadline)) {
    }
    auto status = child.wait_exit(20);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

  TempDir temp;
  StandInPath path{temp.path() / "bin"};
  fs::path entry = temp.path() / "share/applications/com.orvanel.nuvell.desktop";
};

TEST_F(DesktopEntry, RegistersTheSchemeHandlerForTheBinary) {
  // The space in the directory name checks that Exec quotes the path.
  fs::path binary = temp.path() / "build dir/orvanel";
  write_file(binary, "#!/bin/sh\n", fs::perms::owner_all);
  ASSERT_EQ(install(binary.string()), 0);

  std::string text = read_file(entry);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=Orvanel\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=\"" + binary.string() + "\" %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMimeType=x-scheme-handler/orvanel;\n"), std::string::npos) << text;
  // The recorder file holds the xdg-mime arguments one per line: default, the entry's file name,
  // then the scheme type.
  EXPECT_EQ(read_file(temp.path() / "xdg-mime.txt"),
            "default\ncom.orvanel.nuvell.desktop\nx-scheme-handler/orvanel\n");
  EXPECT_EQ(read_file(temp.path() / "update.txt"), (temp.path() / "share/applications").string() + "\n");
}

TEST_F(DesktopEntry, QuotesAPathWithReservedCharacters) {
  fs::path binary = temp.path() / "a$b%c\"d`e\\f/orvanel";
  write_file(binary, "#!/bin/sh\n", fs::perms::owner_all);
  ASSERT_EQ(install(binary.string()), 0);
  // Exec quoting first ('"', '`', '$', '\' escaped, '%' doubled), then every
  // backslash of the string value escaped once more.
  std::string dir = temp.path().string();
  std::string expected = "\nExec=\"" + dir + "/a\\\\$b%%c\\\\\"d\\\\`e\\\\\\\\f/orvanel\" %u\n";
  EXPECT_NE(read_file(entry).find(expected), std::string::npos) << read_file(entry) << "\nwanted" << expected;
}

TEST_F(DesktopEntry, RefusesAMissingBinaryAndWritesNothing) {
  // A missing binary makes the script fail before it writes the entry or calls xdg-mime.
  EXPECT_NE(install((temp.path() / "missing").string()), 0);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(temp.path() / "xdg-mime.txt"));
}

}  // namespace
}  // namespace orvanel::testing
