// The "app" and "path" command groups as the pages call them.
#include <gtest/gtest.h>

#include "framework/plugins/app_plugin.h"
#include "framework/plugins/path_plugin.h"
#include "plugin_harness.h"

namespace orvanel::testing {
namespace {

using framework::Json;
namespace plugins = framework::plugins;

// SetUp registers the plugin with a harness rooted in a temporary directory, and stops the test if
// registration fails.
class AppPluginTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(harness.setup(*plugin).ok()); }

  TempDir temp;
  // temp is declared before harness, and members are initialized in declaration order, so
  // temp.path() is valid here.
  PluginHarness harness{temp.path()};
  std::unique_ptr<framework::Plugin> plugin = plugins::make_app_plugin();
};

TEST_F(AppPluginTest, AnswersTheApplicationsIdentity) {
  struct Case {
    const char* command;
    Json reply;
  };
  // The bundle type is null, while the other replies are fixed strings.
  const Case cases[] = {
      {"name", "Orvanel"},
      {"version", "6.17.0"},
      {"identifier", "com.orvanel.nuvell"},
      {"framework_version", "1.0.0"},
      {"bundle_type", nullptr},  // not running from an installer's bundle
  };
  for (const Case& c : cases) {
    Answer answer = harness.call(*plugin, std::string("plugin:app|") + c.command);
    EXPECT_TRUE(answer.ok) << c.command << ": " << answer.value;
    EXPECT_EQ(answer.value, c.reply) << c.command;
  }
}

TEST_F(AppPluginTest, VersionFallsBackToThePackageVersion) {
  TempDir other;
  PluginHarness bare(other.path());
  // The configured version and product name are cleared, and the plugin must still answer with the
  // same values.
  bare.config().version.reset();
  bare.config().product_name.reset();
  auto app = plugins::make_app_plugin();
  ASSERT_TRUE(bare.setup(*app).ok());
  EXPECT_EQ(bare.call(*app, "plugin:app|version").value, "6.17.0");
  EXPECT_EQ(bare.call(*app, "plugin:app|name").value, "Orvanel");
}

TEST_F(AppPluginTest, ListenersAreRegisteredAndRemovedOnce) {
  // The handler is a "__CHANNEL__:<n>" string, and each registration gets its own id.
  Answer first = harness.call(*plugin, "plugin:app|register_listener",
                              {{"event", "back-button"}, {"handler", "__CHANNEL__:7"}});
  ASSERT_TRUE(first.ok) << first.value;
  Answer second = harness.call(*plugin, "plugin:app|register_listener",
                               {{"event", "back-button"}, {"handler", "__CHANNEL__:8"}});
  ASSERT_TRUE(second.ok);
  EXPECT_NE(first.value, second.value);

  Answer removed = harness.call(*plugin, "plugin:app|remove_listener",
                                {{"event", "back-button"}, {"id", first.value}});
  EXPECT_TRUE(removed.ok) << removed.value;
  Answer again = harness.call(*plugin, "plugin:app|remove_listener",
                              {{"event", "back-button"}, {"id", first.value}});
  // The second removal fails with a "no listener" error, so an id removes its listener only once.
  EXPECT_FALSE(again.ok);
  EXPECT_NE(again.error().find("no listener"), std::string::npos) << again.error();

  Answer no_channel =
      harness.call(*plugin, "plugin:app|register_listener", {{"event", "x"}, {"handler", 3}});
  EXPECT_FALSE(no_channel.ok);
}

TEST_F(AppPluginTest, ListenerIdsAreWholeNumbersInRange) {
  Answer first = harness.call(*plugin, "plugin:app|register_listener",
                              {{"event", "back-button"}, {"handler", "__CHANNEL__:7"}});
  ASSERT_TRUE(first.ok) << first.value;
  const std::uint64_t id = first.value.get<std::uint64_t>();
  // None of these names the listener: 2^32 + id, a negative, a fraction, a huge number.
  for (const Json& bad :
       {Json(id + (std::uint64_t{1} << 32)), Json(-1), Json(id + 0.5), Json::parse("1e20")}) {
    SCOPED_TRACE(bad.dump());
    Answer refused = harness.call(*plugin, "plugin:app|remove_listener",
                                  {{"event", "back-button"}, {"id", bad}});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error().find("invalid args `id` for command `plugin:app|remove_listener`"),
              std::string::npos)
        << refused.error();
  }
  // The real id still removes the listener, so the refused calls changed nothing.
  EXPECT_TRUE(
      harness.call(*plugin, "plugin:app|remove_listener", {{"event", "back-button"}, {"id", id}})
          .ok);
}

class PathPluginTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(harness.setup(*plugin).ok()); }

  // Adds the "plugin:path|" prefix that commands carry.
  Answer call(const std::string& command, Json body) {
    return harness.call(*plugin, "plugin:path|" + command, std::move(body));
  }

  TempDir temp;
  PluginHarness harness{temp.path()};
  std::unique_ptr<framework::Plugin> plugin = plugins::make_path_plugin();
};

TEST_F(PathPluginTest, Algebra) {
  struct Case {
    const char* command;
    Json args;
    Json reply;
  };
  // normalize drops "." and empty parts and applies "..". A ".." at the root stays there, while
  // leading ".." parts of a relative path are kept. join normalizes the joined parts, and a later
  // absolute part does not restart the path, whereas resolve starts again at it. basename removes
  // ext unless nothing would be left. A name that begins with a dot has no extension.
  const Case cases[] = {
      {"normalize", {{"path", "/a/./b//c/../d/"}}, "/a/b/d"},
      {"normalize", {{"path", "/../../x"}}, "/x"},
      {"normalize", {{"path", "../a/../../b"}}, "../../b"},
      {"normalize", {{"path", "a/.."}}, "."},
      {"normalize", {{"path", ""}}, "."},
      {"normalize", {{"path", "/"}}, "/"},
      {"join", {{"paths", {"a", "b/", "../c"}}}, "a/c"},
      {"join", {{"paths", {"/base", "/etc", "x"}}}, "/base/etc/x"},  // a later "/" does not reset
      {"join", {{"paths", {"", ""}}}, "."},
      {"resolve", {{"paths", {"/srv", "www", "../static", "a.js"}}}, "/srv/static/a.js"},
      {"resolve", {{"paths", {"/ignored", "/root", "x"}}}, "/root/x"},
      {"dirname", {{"path", "/a/b/c.txt"}}, "/a/b"},
      {"dirname", {{"path", "/a/b/"}}, "/a"},
      {"dirname", {{"path", "/a"}}, "/"},
      {"dirname", {{"path", "file"}}, "."},
      {"basename", {{"path", "/a/b/c.tar.gz"}}, "c.tar.gz"},
      {"basename", {{"path", "/a/b/c.tar.gz"}, {"ext", ".gz"}}, "c.tar"},
      {"basename", {{"path", "/a/b/"}}, "b"},
      {"basename", {{"path", ".gz"}, {"ext", ".gz"}}, ".gz"},
      {"basename", {{"path", "/"}}, ""},
      {"extname", {{"path", "/a/b.epub"}}, ".epub"},
      {"extname", {{"path", "a.tar.gz"}}, ".gz"},
      {"extname", {{"path", "/home/u/.bashrc"}}, ""},
      {"extname", {{"path", "Makefile"}}, ""},
      {"extname", {{"path", "name."}}, "."},
      {"is_absolute", {{"path", "/x"}}, true},
      {"is_absolute", {{"path", "x/y"}}, false},
      {"is_absolute", {{"path", ""}}, false},
  };
  for (const Case& c : cases) {
    Answer answer = call(c.command, c.args);
    EXPECT_TRUE(answer.ok) << c.command << " " << c.args << ": " << answer.value;
    EXPECT_EQ(answer.value, c.reply) << c.command << " " << c.args;
  }
}

TEST_F(PathPluginTest, ResolveOfRelativePartsStartsAtTheWorkingDirectory) {
  // Relative parts are resolved against the working directory: "x" then "y/../z" gives cwd/x/z.
  Answer answer = call("resolve", {{"paths", {"x", "y/../z"}}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, (fs::current_path() / "x/z").string());
}

TEST_F(PathPluginTest, BaseDirectories) {
  const auto& dirs = harness.dirs();
  struct Case {
    const char* name;
    fs::path expected;
  };
  // Each name maps to the harness's directories, except temp, which is the system temporary
  // directory.
  const Case cases[] = {
      {"data", dirs.data},         {"cache", dirs.cache},
      {"log", dirs.log},           {"config", dirs.config},
      {"home", dirs.home},         {"document", dirs.document},
      {"download", dirs.download}, {"temp", fs::temp_directory_path()},
  };
  for (const Case& c : cases) {
    Answer answer = call("resolve_directory", {{"directory", c.name}});
    EXPECT_TRUE(answer.ok) << c.name << ": " << answer.value;
    // The expected path goes through the same normalize_path, so differences in spelling do not
    // count.
    EXPECT_EQ(answer.value, plugins::normalize_path(c.expected.string())) << c.name;
  }

  // A relative path is normalized and appended below the chosen directory.
  Answer below = call("resolve_directory", {{"directory", "cache"}, {"path", "books/./a.epub"}});
  EXPECT_EQ(below.value, (dirs.cache / "books/a.epub").string());

  // An absolute path is refused, and the error names it.
  Answer absolute = call("resolve_directory", {{"directory", "cache"}, {"path", "/etc/passwd"}});
  EXPECT_FALSE(absolute.ok);
  EXPECT_NE(absolute.error().find("/etc/passwd"), std::string::npos);

  Answer unknown = call("resolve_directory", {{"directory", "desktop"}});
  EXPECT_FALSE(unknown.ok);
  // The error lists all eight accepted names, in this order.
  EXPECT_EQ(unknown.error(),
            "unknown directory \"desktop\"; expected one of data, cache, log, config, home, "
            "document, download, temp");
}

TEST_F(PathPluginTest, BadArgumentsAreRejectedWithTheBridgesText) {
  Answer missing = call("dirname", Json::object());
  EXPECT_FALSE(missing.ok);
  // A missing argument is refused with an error that names it. A string where an array is expected
  // is refused as well.
  EXPECT_NE(missing.error().find("path"), std::string::npos) << missing.error();
  Answer wrong = call("join", {{"paths", "a/b"}});
  EXPECT_FALSE(wrong.ok);
}

TEST(PluginCommands, EveryGrantedCommandOfAppAndPathHasAHandler) {
  TempDir temp;
  PluginHarness harness(temp.path());
  auto app = plugins::make_app_plugin();
  auto path = plugins::make_path_plugin();
  ASSERT_TRUE(harness.setup(*app).ok());
  ASSERT_TRUE(harness.setup(*path).ok());
  int granted = 0;
  // Every granted key with one of the two prefixes is called with empty arguments. The call may
  // fail on its arguments, but never with the text for an unknown command.
  for (const auto& [key, grants] : PluginHarness::tables().allowed_commands) {
    framework::Plugin* plugin = key.starts_with("plugin:app|")    ? app.get()
                                : key.starts_with("plugin:path|") ? path.get()
                                                                  : nullptr;
    if (plugin == nullptr) continue;
    ++granted;
    Answer answer = harness.call(*plugin, key, Json::object());
    EXPECT_NE(answer.error(), framework::not_found_text(key)) << key;
  }
  // Both prefixes together have 15 granted commands, so adding or removing a grant changes this
  // count.
  EXPECT_EQ(granted, 15);
}

}  // namespace
}  // namespace orvanel::testing
