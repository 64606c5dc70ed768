// The opener plugin with a stand-in xdg-open on PATH that records what it was
// asked to open: URLs by the opener's global scope, files by its path scope.
#include <gtest/gtest.h>

#include "framework/plugins/opener_plugin.h"
#include "framework/plugins/plugins.h"
#include "plugin_harness.h"

namespace orvanel::testing {
namespace {

using framework::Json;
namespace plugins = framework::plugins;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installs an xdg-open that appends each argument it gets as one line of `record`, so the file
    // exists only once something was opened.
    path.add_recorder("xdg-open", record);
    ASSERT_TRUE(harness.setup(*plugin).ok());
  }

  // Prefixes the opener's key so each call passes the access check of the real permission tables
  // before the plugin sees it.
  Answer call(const std::string& command, Json body) {
    return harness.call(*plugin, "plugin:opener|" + command, std::move(body));
  }
  std::vector<std::string> opened() { return lines_of(read_file(record)); }

  TempDir temp;
  PluginHarness harness{temp.path()};
  fs::path record = temp.path() / "opened.txt";
  StandInPath path{temp.path() / "bin"};
  std::unique_ptr<framework::Plugin> plugin = plugins::make_opener_plugin();
};

// The recorded lines equal the list in order, so each URL reached xdg-open as one unchanged
// argument, with query string and port kept.
TEST_F(OpenerTest, OpensMailPhoneAndWebUrls) {
  const char* urls[] = {"mailto:help@orvanel.example?subject=Hi",
                        "https://orvanel.example/user/payment/success", "tel:+8612345678",
                        "http://localhost:3000/"};
  for (const char* url : urls) {
    Answer answer = call("open_url", {{"url", url}});
    EXPECT_TRUE(answer.ok) << url << ": " << answer.value;
  }
  EXPECT_EQ(opened(), std::vector<std::string>(std::begin(urls), std::end(urls)));
}

TEST_F(OpenerTest, RefusesEveryOtherSchemeAndOpensNothing) {
  for (const char* url :
       {"file:///etc/passwd", "ftp://example.com/x", "smb://nas/share", "nfs://nas/export",
        "javascript:alert(1)", "data:text/html,<b>x</b>", "vscode://file/x", "orvanel://auth"}) {
    Answer answer = call("open_url", {{"url", url}});
    EXPECT_FALSE(answer.ok) << url;
    EXPECT_EQ(answer.error(),
              std::string("URL \"") + url + "\" is not allowed by the opener scope");
  }
  // Strings that do not parse as URLs get a different message than refused schemes; "--help" is
  // among them, so it never reaches xdg-open as an option.
  for (const char* url : {"not a url", "", "--help"}) {
    Answer answer = call("open_url", {{"url", url}});
    EXPECT_FALSE(answer.ok) << url;
    EXPECT_EQ(answer.error(), std::string("invalid URL \"") + url + "\"");
  }
  EXPECT_FALSE(fs::exists(record));
}

// The path scope admits regular files anywhere below the cache directory, hidden ones included,
// but not the directory itself, nor a relative or empty path.
TEST_F(OpenerTest, OpensFilesBelowTheCacheDirectoryOnly) {
  const auto& dirs = harness.dirs();
  fs::path installer = dirs.cache / "updates/Orvanel 6.18.0.dmg";
  write_file(installer, "dmg");
  write_file(dirs.cache / ".hidden", "x");
  Answer below = call("open_path", {{"path", installer.string()}});
  EXPECT_TRUE(below.ok) << below.value;
  Answer hidden = call("open_path", {{"path", (dirs.cache / ".hidden").string()}});
  EXPECT_TRUE(hidden.ok) << hidden.value;
  EXPECT_EQ(opened(),
            (std::vector<std::string>{installer.string(), (dirs.cache / ".hidden").string()}));

  fs::path downloaded = dirs.download / "book.epub";
  fs::path document = dirs.document / "notes.txt";
  write_file(downloaded, "x");
  write_file(document, "x");
  // A link inside the cache that points at the downloaded file; it is refused just like the file
  // it names.
  fs::create_symlink(downloaded, dirs.cache / "link-out");
  // The `..` entry names the same file as `downloaded`, because the harness puts cache and home
  // side by side under one root.
  for (const fs::path& refused :
       {downloaded, document, dirs.cache, dirs.cache / "../home/Downloads/book.epub",
        dirs.cache / "link-out", fs::path("relative.txt"), fs::path("")}) {
    Answer answer = call("open_path", {{"path", refused.string()}});
    EXPECT_FALSE(answer.ok) << refused;
    EXPECT_EQ(answer.error(),
              "path \"" + refused.string() + "\" is not allowed by the opener scope");
  }
  EXPECT_EQ(opened().size(), 2u);

  // A path inside the scope that names no file gets its own error, not the scope error.
  Answer missing = call("open_path", {{"path", (dirs.cache / "gone.dmg").string()}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error(), "path \"" + (dirs.cache / "gone.dmg").string() + "\" does not exist");
}

TEST_F(OpenerTest, RevealShowsTheFolderOfAnExistingItem) {
  // Reveal is not held to the cache scope: here the item lies in the downloads directory.
  fs::path book = harness.dirs().download / "book.epub";
  write_file(book, "x");
  Answer answer = call("reveal_item_in_dir", {{"path", book.string()}});
  EXPECT_TRUE(answer.ok) << answer.value;
  // Reveal hands xdg-open the item's parent folder, not the item itself.
  EXPECT_EQ(opened(), std::vector<std::string>{harness.dirs().download.string()});

  Answer missing =
      call("reveal_item_in_dir", {{"path", (harness.dirs().download / "nope").string()}});
  EXPECT_FALSE(missing.ok);
}

TEST_F(OpenerTest, AFailingOpenerIsReported) {
  path.add_recorder("xdg-open", record, 4);
  Answer answer = call("open_url", {{"url", "https://orvanel.example/"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "xdg-open failed with exit status 4");
}

TEST_F(OpenerTest, NoOpenerOnPathIsReported) {
  fs::remove(temp.path() / "bin/xdg-open");
  ScopedEnvironment only_stand_ins("PATH", temp.path() / "bin");
  Answer answer = call("open_url", {{"url", "https://orvanel.example/"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "failed to run xdg-open: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace orvanel::testing
