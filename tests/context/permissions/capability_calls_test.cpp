// Calls as the pages make them, decided by the access check and the scope
// matchers against the tables of the capability "default".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "context/permissions/build_permission_tables.h"
#include "framework/acl/access_check.h"
#include "framework/acl/path_scope.h"
#include "framework/acl/shell_scope.h"
#include "framework/acl/url_scope.h"

namespace {

namespace fs = std::filesystem;
using orvanel::framework::AppDirs;
using orvanel::framework::CallOrigin;
using namespace orvanel::framework::acl;

// The permission tables are built once for the whole suite and shared by every test, including
// those in the derived fixture.
class CapabilityCalls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_tables = orvanel::context::build_permission_tables(); }

  static orvanel::framework::Result<std::shared_ptr<const CallAccess>> call(
      std::string_view command, std::string_view window = "main",
      CallOrigin origin = CallOrigin::local) {
    return check_call(*s_tables, CallSite{command, window, window, origin, "app://localhost/"});
  }
  // Records a failure but returns null, so the caller's ASSERT_NE ends the test instead of
  // dereferencing.
  static std::shared_ptr<const CallAccess> passing(std::string_view command) {
    auto outcome = call(command);
    EXPECT_TRUE(outcome.ok()) << command;
    return outcome.ok() ? *outcome : nullptr;
  }

  static inline std::shared_ptr<const PermissionTables> s_tables;
};

TEST_F(CapabilityCalls, WhoMayCallWhat) {
  struct Case {
    const char* command;
    const char* window;
    CallOrigin origin;
    bool passes;
  };
  // Only exact command names from the window "main" with a local origin pass. Case, a trailing
  // space and a remote origin each cause refusal.
  const Case cases[] = {
      {"tts_speak", "main", CallOrigin::local, true},
      {"get_desktop_arch", "main", CallOrigin::local, true},
      {"plugin:dialog|ask", "main", CallOrigin::local, true},
      {"plugin:dialog|confirm", "main", CallOrigin::local, true},
      {"plugin:fs|scope-app-index", "main", CallOrigin::local, true},
      {"plugin:apk-installer|installApk", "main", CallOrigin::local, true},
      {"plugin:app|framework_version", "main", CallOrigin::local, true},
      {"plugin:speech|checkCapability", "main", CallOrigin::local, true},
      // Another window, a remote page, a label that is almost "main".
      {"tts_speak", "settings", CallOrigin::local, false},
      {"tts_speak", "main", CallOrigin::remote, false},
      {"tts_speak", "Main", CallOrigin::local, false},
      {"tts_speak", "main ", CallOrigin::local, false},
      {"plugin:fs|read_file", "main", CallOrigin::remote, false},
      // Names the table lacks, though some catalogue has them.
      {"tts_speek", "main", CallOrigin::local, false},
      {"get_desktop_arc", "main", CallOrigin::local, false},
      {"plugin:fs|copy_file", "main", CallOrigin::local, false},
      {"plugin:shell|spawn", "main", CallOrigin::local, false},
      {"plugin:window|close", "main", CallOrigin::local, false},
      {"plugin:window|set_title", "main", CallOrigin::local, false},
      {"plugin:deep-link|register", "main", CallOrigin::local, false},
      {"plugin:fs|write_text_file", "main", CallOrigin::local, false},
      {"plugin:app|version_framework", "main", CallOrigin::local, false},
      {"plugin:core:app|version", "main", CallOrigin::local, false},
      {"speech|start", "main", CallOrigin::local, false},
      {"", "main", CallOrigin::local, false},
  };
  for (const Case& c : cases) {
    auto outcome = call(c.command, c.window, c.origin);
    EXPECT_EQ(outcome.ok(), c.passes) << c.command << " from " << c.window;
    if (!outcome.ok()) {
      // Every refusal carries the same message whatever the reason, naming only the command.
      EXPECT_EQ(outcome.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

TEST_F(CapabilityCalls, EmbeddedNulInTheKeyIsRefused) {
  // The 11 bytes are "tts_speak", a NUL and "x". Refusal shows that the full length is compared,
  // not just the text up to the NUL.
  std::string key("tts_speak\0x", 11);
  auto outcome = call(key);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Command " + key + " not allowed by ACL");
}

TEST_F(CapabilityCalls, ApplicationCommandsGetNoScopePluginCommandsTheirs) {
  auto app = call("tts_speak");
  ASSERT_TRUE(app.ok());
  // An application command passes with a null pointer, meaning it has no scope to check.
  EXPECT_EQ(*app, nullptr);

  auto ask = passing("plugin:dialog|ask");
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->plugin, "dialog");
  EXPECT_TRUE(ask->command_scope.allow.empty());
  EXPECT_TRUE(ask->parts.empty());

  auto fetch = passing("plugin:http|fetch");
  auto cancel_body = passing("plugin:http|fetch_cancel_body");
  ASSERT_TRUE(fetch && cancel_body);
  // Both HTTP commands carry the same seven allow entries and one part with scope id 1.
  EXPECT_EQ(fetch->command_scope.allow, cancel_body->command_scope.allow);
  EXPECT_EQ(fetch->command_scope.allow.size(), 7u);
  ASSERT_EQ(fetch->parts.size(), 1u);
  EXPECT_EQ(fetch->parts[0].scope_id, 1u);

  auto read = passing("plugin:fs|read_file");
  ASSERT_NE(read, nullptr);
  // File-system reads get nothing from the command scope and eight entries from the global scope.
  EXPECT_TRUE(read->command_scope.allow.empty());
  EXPECT_EQ(read->global_scope->allow.size(), 8u);

  // The same prepared scopes every time: a passing call allocates nothing.
  EXPECT_EQ(passing("plugin:http|fetch").get(), fetch.get());
}

TEST_F(CapabilityCalls, HttpRequests) {
  auto fetch = passing("plugin:http|fetch");
  auto cancel_body = passing("plugin:http|fetch_cancel_body");
  ASSERT_TRUE(fetch && cancel_body);
  struct Case {
    const char* url;
    bool passes;
  };
  // Passing addresses include localhost in any case, private ranges, any address starting with
  // 172. and a numeric form of 127.0.0.1. A trailing dot, IPv6, an out-of-range octet or port,
  // user-info tricks, other schemes, no scheme and empty input are refused.
  const Case cases[] = {
      {"https://example.com/api/v1/users?x=1", true},
      {"https://any.host.test:8443/", true},
      {"http://192.168.1.20:8080/api", true},
      {"http://localhost:3000/", true},
      {"http://localhost/", true},
      {"http://LOCALHOST:80/", true},
      {"http://127.0.0.1:9/x", true},
      {"http://10.0.2.2:8000/", true},
      {"http://10.1.2.3/", true},
      {"http://172.40.0.1/", true},  // the 172 form takes every address beginning with 172.
      {"http://172.16.0.1:81/", true},
      {"http://2130706433/", true},  // 127.0.0.1 in another form
      {"http://8.8.8.8/", false},
      {"http://93.184.216.34:80/", false},
      {"http://example.com/", false},
      {"http://localhost./", false},
      {"http://[::1]/", false},
      {"http://256.0.0.1/", false},
      {"http://localhost:65536/", false},
      {"http://localhost.evil.test:80", false},
      {"http://127.0.0.1@evil.test/", false},
      {"http://localhost@evil.test/", false},
      {"ftp://localhost/", false},
      {"ws://localhost:3000/", false},
      {"file:///etc/passwd", false},
      {"localhost:3000", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url_allowed(*fetch, std::string_view(c.url)), c.passes) << c.url;
    EXPECT_EQ(url_allowed(*cancel_body, std::string_view(c.url)), c.passes) << c.url;
  }
  // Compiled once per scope, then only read.
  EXPECT_EQ(s_tables->scope_caches.at(1)->size(), 1u);
}

TEST_F(CapabilityCalls, ShellRunsOnlyTheConverter) {
  auto execute = passing("plugin:shell|execute");
  ASSERT_NE(execute, nullptr);
  // Programs are found by exact name, and admits accepts any extra arguments for this one.
  auto homebrew = find_program(*execute, "ebook-convert-macos-homebrew");
  ASSERT_TRUE(homebrew);
  EXPECT_EQ(homebrew->cmd, "/opt/homebrew/bin/ebook-convert");
  const std::vector<std::string> args = {"in.epub", "out.txt", "--anything"};
  EXPECT_TRUE(homebrew->admits(args));
  auto linux_local = find_program(*execute, "ebook-convert-linux-local");
  auto macos_local = find_program(*execute, "ebook-convert-macos-local");
  ASSERT_TRUE(linux_local && macos_local);
  EXPECT_EQ(linux_local->cmd, macos_local->cmd);
  EXPECT_TRUE(find_program(*execute, "ebook-convert-windows-x86"));
  // Bare names, changed case, a trailing space and an empty name all find nothing.
  for (const char* name :
       {"ebook-convert", "sh", "EBOOK-CONVERT-MACOS-APP", "ebook-convert-macos-app ", ""})
    EXPECT_FALSE(find_program(*execute, name)) << name;
}

class CapabilityPaths : public CapabilityCalls {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart, and remove_all first clears anything a crashed run
    // left behind.
    m_root = fs::temp_directory_path() / ("orvanel-acl-caps-" + std::to_string(::getpid()));
    fs::remove_all(m_root);
    m_dirs.home = m_root / "home";
    m_dirs.data = m_dirs.home / ".local/share/app";
    m_dirs.cache = m_dirs.home / ".cache/app";
    m_dirs.config = m_dirs.home / ".config/app";
    m_dirs.log = m_dirs.data / "logs";
    m_dirs.document = m_dirs.home / "Documents";
    m_dirs.download = m_dirs.home / "Downloads";
    // Creating these also creates home. The config and log directories are never created.
    for (const fs::path* dir : {&m_dirs.data, &m_dirs.cache, &m_dirs.document, &m_dirs.download})
      fs::create_directories(*dir);
    // Some cases name files created here and others, such as notes.md, name files never created.
    // Both pass, so the check does not require the file to exist.
    std::ofstream(m_dirs.cache / "update.dmg") << "x";
    std::ofstream(m_dirs.download / "book.epub") << "x";
    std::ofstream(m_dirs.home / "secret.txt") << "x";
  }
  void TearDown() override { fs::remove_all(m_root); }

  fs::path m_root;
  AppDirs m_dirs;
};

TEST_F(CapabilityPaths, FileSystemScope) {
  auto read = passing("plugin:fs|read_file");
  ASSERT_NE(read, nullptr);
  struct Case {
    fs::path path;
    bool passes;
  };
  // The data, cache, document and download trees are admitted at any depth, including hidden
  // names. Home, its config folder, "../" climbs out of data and system paths are refused.
  const Case cases[] = {
      {m_dirs.data, true},
      {m_dirs.data / "stores/auth-storage.json", true},
      {m_dirs.data / ".hidden/.env", true},
      {m_dirs.data / "a/b/c/d/e.txt", true},
      {m_dirs.cache / "update.dmg", true},
      {m_dirs.document / "notes.md", true},
      {m_dirs.download / "book.epub", true},
      {m_dirs.home / "secret.txt", false},
      {m_dirs.home, false},
      {m_dirs.home / ".config/app/settings.json", false},
      {m_dirs.data / "../../../secret.txt", false},
      {"/etc/passwd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(path_allowed(*read, m_dirs, c.path), c.passes) << c.path;
}

TEST_F(CapabilityPaths, OpenerOpensFilesOnlyBelowTheCache) {
  auto open_path = passing("plugin:opener|open_path");
  ASSERT_NE(open_path, nullptr);
  // open_path admits only the cache tree, hidden names included. The other app folders are refused
  // even though read_file admits them.
  EXPECT_TRUE(path_allowed(*open_path, m_dirs, m_dirs.cache / "update.dmg"));
  EXPECT_TRUE(path_allowed(*open_path, m_dirs, m_dirs.cache / "sub/.x.pkg"));
  EXPECT_FALSE(path_allowed(*open_path, m_dirs, m_dirs.download / "book.epub"));
  EXPECT_FALSE(path_allowed(*open_path, m_dirs, m_dirs.document / "a.pdf"));
  EXPECT_FALSE(path_allowed(*open_path, m_dirs, m_dirs.data / "a.pdf"));

  auto open_url = passing("plugin:opener|open_url");
  ASSERT_NE(open_url, nullptr);
  // Mail, telephone and web links pass, and the scheme match ignores case.
  for (const char* url : {"mailto:someone@example.com", "tel:+4912345", "https://example.com/x",
                          "http://example.com/", "MAILTO:x@y"})
    EXPECT_TRUE(url_allowed(*open_url, std::string_view(url))) << url;
  // File, FTP, script and app-scheme links are refused, as is a mail link carrying a newline.
  for (const char* url : {"file:///etc/passwd", "ftp://example.com/", "javascript:alert(1)",
                          "orvanel://auth/callback", "mailto:a@b\nBcc:c@d"})
    EXPECT_FALSE(url_allowed(*open_url, std::string_view(url))) << url;
}

}  // namespace
