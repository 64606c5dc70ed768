// The shell plugin: which programs "execute" runs (decided by the shell scope
// of the real tables), how it runs them, and which URLs "open" hands on.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

#include "framework/acl/call_access.h"
#include "framework/plugins/shell_plugin.h"
#include "plugin_harness.h"

namespace orvanel::testing {
namespace {

using framework::Json;
namespace plugins = framework::plugins;
namespace acl = framework::acl;

// One call the plugin made to its program runner: the resolved program path and the argument
// vector as given.
struct Spawned {
  std::string program;
  std::vector<std::string> args;
};

// Records what would have run instead of running it.
class ShellDecisions : public ::testing::Test {
 protected:
  // Replaces the plugin's runner and opener with recorders, so scope decisions can be checked
  // without starting anything. The runner answers a fixed outcome (code 0, no signal,
  // "converted\n" on stdout, empty stderr), which becomes the JSON answer the tests expect. The
  // lock keeps the vectors consistent in case the plugin calls these from another thread.
  void SetUp() override {
    plugins::ShellPluginOptions options;
    options.run_program =
        [this](const std::string& program,
               const std::vector<std::string>& args) -> framework::Result<plugins::ProgramOutput> {
      std::lock_guard lock(m_mutex);
      m_spawned.push_back({program, args});
      return plugins::ProgramOutput{0, std::nullopt, "converted\n", ""};
    };
    options.open = [this](const std::vector<std::string>& args) -> framework::Result<void> {
      std::lock_guard lock(m_mutex);
      m_opened.push_back(args);
      return {};
    };
    plugin = plugins::make_shell_plugin(std::move(options));
    ASSERT_TRUE(harness.setup(*plugin).ok());
  }

  // Returns a copy taken under the lock, so callers may read it while the plugin keeps recording.
  std::vector<Spawned> spawned() {
    std::lock_guard lock(m_mutex);
    return m_spawned;
  }
  std::vector<std::vector<std::string>> opened() {
    std::lock_guard lock(m_mutex);
    return m_opened;
  }

  TempDir temp;
  PluginHarness harness{temp.path()};
  std::unique_ptr<framework::Plugin> plugin;

 private:
  std::mutex m_mutex;
  std::vector<Spawned> m_spawned;
  std::vector<std::vector<std::string>> m_opened;
};

// Each scope name maps to one fixed path, and the two local names share
// `/usr/local/bin/ebook-convert`. The arguments hold spaces and shell syntax, and they must arrive
// as the same vector.
TEST_F(ShellDecisions, NamedConverterRunsItsPathWithThePagesArguments) {
  const std::vector<std::string> args = {"/books/in.epub", "/books/out file.azw3", "--title",
                                         "a; rm -rf ~ $(id)"};
  struct Case {
    const char* name;
    const char* cmd;
  };
  const Case cases[] = {
      {"ebook-convert-macos-homebrew", "/opt/homebrew/bin/ebook-convert"},
      {"ebook-convert-macos-app", "/Applications/calibre.app/Contents/MacOS/ebook-convert"},
      {"ebook-convert-macos-local", "/usr/local/bin/ebook-convert"},
      {"ebook-convert-linux-local", "/usr/local/bin/ebook-convert"},
      {"ebook-convert-linux-bin", "/usr/bin/ebook-convert"},
      {"ebook-convert-windows-default", "C:\\Program Files\\Calibre2\\ebook-convert.exe"},
  };
  for (const Case& c : cases) {
    Answer answer =
        harness.call(*plugin, "plugin:shell|execute", {{"program", c.name}, {"args", args}});
    ASSERT_TRUE(answer.ok) << c.name << ": " << answer.value;
    // The answer mirrors the stub's ProgramOutput field by field, with the empty optional signal
    // shown as null.
    EXPECT_EQ(answer.value,
              Json::parse(R"({"code":0,"signal":null,"stdout":"converted\n","stderr":""})"));
  }
  // Runs are recorded in call order, so run i belongs to case i.
  auto runs = spawned();
  ASSERT_EQ(runs.size(), std::size(cases));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].program, cases[i].cmd);
    EXPECT_EQ(runs[i].args, args) << "arguments are passed one by one, untouched";
  }
}

// A call without "args" reaches the runner with an empty vector, not a failure.
TEST_F(ShellDecisions, NoArgumentsMeansAnEmptyVector) {
  Answer answer =
      harness.call(*plugin, "plugin:shell|execute", {{"program", "ebook-convert-linux-bin"}});
  ASSERT_TRUE(answer.ok) << answer.value;
  ASSERT_EQ(spawned().size(), 1u);
  EXPECT_TRUE(spawned()[0].args.empty());
}

// Names are matched exactly. A bare tool name, other letter case, a trailing space, another
// program, the path of an allowed entry and the empty string are all refused, each with an error
// that quotes it.
TEST_F(ShellDecisions, NamesOutsideTheScopeAreRefusedAndNothingRuns) {
  for (const char* name : {"ebook-convert", "EBOOK-CONVERT-MACOS-APP", "ebook-convert-macos-app ",
                           "sh", "/usr/bin/ebook-convert", ""}) {
    Answer answer =
        harness.call(*plugin, "plugin:shell|execute", {{"program", name}, {"args", {"x"}}});
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.error(),
              std::string("program \"") + name + "\" is not allowed by the shell scope");
  }
  EXPECT_TRUE(spawned().empty());
}

// Non-string arguments and a missing program are refused before anything runs.
TEST_F(ShellDecisions, BadArgumentsAndMissingScopesAreRefused) {
  Answer not_strings = harness.call(*plugin, "plugin:shell|execute",
                                    {{"program", "ebook-convert-linux-bin"}, {"args", {1, 2}}});
  EXPECT_FALSE(not_strings.ok);
  Answer no_program = harness.call(*plugin, "plugin:shell|execute", {{"args", Json::array()}});
  EXPECT_FALSE(no_program.ok);
  // A call that reached the plugin without scopes admits nothing.
  Answer unscoped = harness.call_with_access(*plugin, "plugin:shell|execute",
                                             {{"program", "ebook-convert-linux-bin"}}, nullptr);
  EXPECT_FALSE(unscoped.ok);
  EXPECT_TRUE(spawned().empty());
}

// "open" accepts http, https, mailto and tel, with the scheme matched in any case. Each URL is
// handed on as a one-element argument vector.
TEST_F(ShellDecisions, OpenTakesOnlyWebMailAndPhoneUrls) {
  for (const char* url :
       {"https://orvanel.example/pay?x=1", "http://localhost:3000/", "mailto:help@orvanel.example",
        "tel:+8612345678", "HTTPS://ORVANEL.EXAMPLE/"}) {
    Answer answer = harness.call(*plugin, "plugin:shell|open", {{"url", url}});
    EXPECT_TRUE(answer.ok) << url << ": " << answer.value;
  }
  auto urls = opened();
  ASSERT_EQ(urls.size(), 5u);
  EXPECT_EQ(urls[0], std::vector<std::string>{"https://orvanel.example/pay?x=1"});
  EXPECT_EQ(urls[2], std::vector<std::string>{"mailto:help@orvanel.example"});
  // The upper-case URL arrives in lower case, host included, so what is handed on is the parsed
  // URL, not the raw text.
  EXPECT_EQ(urls[4], std::vector<std::string>{"https://orvanel.example/"});

  // Other schemes, a bare program path, an option-like "-e" and a URL containing a space are
  // refused, and each error quotes the URL.
  for (const char* url :
       {"file:///etc/passwd", "ftp://example.com/a", "javascript:alert(1)", "data:text/html,x",
        "smb://host/share", "/usr/bin/xterm", "-e", "https://exa mple.com"}) {
    Answer answer = harness.call(*plugin, "plugin:shell|open", {{"url", url}});
    EXPECT_FALSE(answer.ok) << url;
    EXPECT_NE(answer.error().find(url), std::string::npos) << answer.error();
  }
  EXPECT_EQ(opened().size(), 5u);
}

// The real machinery: a stand-in program named by a scope made by hand.
class ShellExecution : public ::testing::Test {
 protected:
  void SetUp() override {
    script = temp.path() / "bin/stand-in";
    write_file(script,
               "#!/bin/sh\n"
               "for arg in \"$@\"; do printf '[%s]\\n' \"$arg\"; done\n"
               "echo 'to stderr' >&2\n"
               "if [ \"$1\" = kill ]; then kill -TERM $$; fi\n"
               "exit 3\n",
               fs::perms::owner_all);
    plugin = plugins::make_shell_plugin({});
    ASSERT_TRUE(harness.setup(*plugin).ok());
  }

  // Builds by hand the access a call would carry. The command scope holds one allow entry of name,
  // cmd and whether any arguments are admitted. The global scope is empty. Both are listed as
  // parts, the command part with id 1 and the global part with no id.
  std::shared_ptr<const acl::CallAccess> scope(const std::string& name, const fs::path& cmd,
                                               bool any_args) {
    auto lists = std::make_shared<acl::ScopeLists>();
    lists->allow.push_back(Json{{"args", any_args}, {"cmd", cmd.string()}, {"name", name}});
    auto access = std::make_shared<acl::CallAccess>();
    access->plugin = "shell";
    access->command_scope = *lists;
    access->global_scope = std::make_shared<acl::ScopeLists>();
    access->parts.push_back(acl::ScopePart{1, lists, std::make_shared<acl::ScopeCache>(), "1"});
    access->parts.push_back(acl::ScopePart{std::nullopt, access->global_scope,
                                           std::make_shared<acl::ScopeCache>(), "shell"});
    return access;
  }

  TempDir temp;
  PluginHarness harness{temp.path()};
  fs::path script;
  std::unique_ptr<framework::Plugin> plugin;
};

// The brackets show that each value, the empty one included, arrived as a single literal argument.
// The missing `pwned` file shows that no shell expanded the command substitution.
TEST_F(ShellExecution, RunsTheProgramWithAnArgumentVectorAndAnswersItsOutcome) {
  Json args = {"two words", "$(touch pwned)", "*", "'quoted'", ""};
  Answer answer =
      harness.call_with_access(*plugin, "plugin:shell|execute",
                               {{"program", "conv"}, {"args", args}}, scope("conv", script, true));
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["code"], 3);
  EXPECT_EQ(answer.value["signal"], nullptr);
  // Exit status 3 is reported as code 3 with a null signal.
  EXPECT_EQ(answer.value["stdout"], "[two words]\n[$(touch pwned)]\n[*]\n['quoted']\n[]\n");
  EXPECT_EQ(answer.value["stderr"], "to stderr\n");
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

// A program ended by a signal answers a null code and the signal number.
TEST_F(ShellExecution, AProgramEndedBySignalAnswersTheSignal) {
  Answer answer = harness.call_with_access(*plugin, "plugin:shell|execute",
                                           {{"program", "conv"}, {"args", {"kill"}}},
                                           scope("conv", script, true));
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["code"], nullptr);
  EXPECT_EQ(answer.value["signal"], SIGTERM);
}

// An entry with "args" false refuses any argument with its own message, while the same program
// called without arguments runs.
TEST_F(ShellExecution, ArgumentsNeedAnEntryThatAdmitsThem) {
  auto fixed = scope("conv", script, false);
  Answer refused = harness.call_with_access(*plugin, "plugin:shell|execute",
                                            {{"program", "conv"}, {"args", {"x"}}}, fixed);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error(), "arguments for program \"conv\" are not allowed by the shell scope");
  Answer bare =
      harness.call_with_access(*plugin, "plugin:shell|execute", {{"program", "conv"}}, fixed);
  EXPECT_TRUE(bare.ok) << bare.value;
}

// A cmd that does not exist fails with the resolved path and the OS error text.
TEST_F(ShellExecution, AMissingProgramIsAnErrorNamingIt) {
  fs::path missing = temp.path() / "bin/not-installed";
  Answer answer = harness.call_with_access(*plugin, "plugin:shell|execute", {{"program", "conv"}},
                                           scope("conv", missing, true));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(),
            "failed to run " + missing.string() + ": No such file or directory (os error 2)");
}

// The third argument caps each captured stream. The 100000 bytes of stdout are cut to the first
// 1000 and the truncated flag is set, while the short stderr is kept whole. The program still
// reports a normal exit with code 0.
TEST_F(ShellExecution, OutputBeyondTheLimitIsDropped) {
  auto output = plugins::run_program(
      "/bin/sh", {"-c", "head -c 100000 /dev/zero | tr '\\0' a; echo done >&2"}, 1000);
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output->stdout_text, std::string(1000, 'a'));
  EXPECT_EQ(output->stderr_text, "done\n");
  EXPECT_TRUE(output->truncated);
  EXPECT_EQ(output->code, 0);
}

TEST_F(ShellExecution, TheChildInheritsNoDescriptorOfTheClient) {
  int null_fd = ::open("/dev/null", O_RDONLY);
  // Deliberately without close-on-exec, and above what ls itself opens.
  int leaked = ::fcntl(null_fd, F_DUPFD, 50);
  ::close(null_fd);
  // Using a number of 50 or more keeps the check clear of the descriptors ls and the shell open
  // themselves.
  ASSERT_GE(leaked, 50);
  // ls lists the descriptors open in the child, one number per line.
  auto output = plugins::run_program("/bin/sh", {"-c", "ls /proc/self/fd"});
  ::close(leaked);
  ASSERT_TRUE(output.ok()) << output.error();
  // The leaked number must not appear as a line of its own in the listing.
  EXPECT_EQ(output->stdout_text.find("\n" + std::to_string(leaked) + "\n"), std::string::npos)
      << output->stdout_text;
}

}  // namespace
}  // namespace orvanel::testing
