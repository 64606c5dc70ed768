// The deep-link plugin: URLs of the product's scheme from the command line, a
// single running instance, and the hand-over of a later start's URLs to the
// first one, which tells the pages with one "deep-link://new-url" event.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>

#include "framework/plugins/deep_link_plugin.h"
#include "framework/plugins/single_instance.h"
#include "plugin_harness.h"
#include "support/spawned_program.h"

namespace orvanel::testing {
namespace {

using framework::Json;
namespace plugins = framework::plugins;

// The setting's "desktop.schemes" list is lowercased ("Orvanel" becomes "orvanel"), and a null
// setting gives an empty list, so no argument can match.
TEST(DeepLinkUrls, OnlyUrlsOfTheConfiguredSchemesAreTaken) {
  auto setting = nlohmann::json::parse(R"({"desktop":{"schemes":["Orvanel"]},"mobile":[]})");
  auto schemes = plugins::deep_link_schemes(&setting);
  EXPECT_EQ(schemes, std::vector<std::string>{"orvanel"});
  EXPECT_TRUE(plugins::deep_link_schemes(nullptr).empty());

  std::vector<std::string> args = {"orvanel://auth/callback?code=abc&state=1",
                                   "ORVANEL://shared/x",
                                   "orvanel:pay",
                                   "https://orvanel.example/auth/callback",
                                   "orvanelx://auth",
                                   "file:///etc/passwd",
                                   "--disable-gpu",
                                   "orvanel",
                                   "orvanel://with space",
                                   ""};
  EXPECT_EQ(plugins::deep_link_urls(args, schemes),
            (std::vector<std::string>{"orvanel://auth/callback?code=abc&state=1",
                                      "ORVANEL://shared/x", "orvanel:pay"}));
}

// Several starts of the client in one process, sharing a runtime directory.
class DeepLinkInstances : public ::testing::Test {
 protected:
  // exit_status stays empty while a start keeps running as the first instance; it holds the status
  // once a start has handed over (0) or given up (1).
  struct Start {
    std::unique_ptr<framework::Plugin> plugin;
    std::optional<int> exit_status;
  };

  // Builds the plugin with hooks instead of the real process: a fixed command line, an exit hook
  // that only records the status, and an environment holding at most XDG_RUNTIME_DIR. Passing an
  // empty runtime_dir makes getenv report the variable as unset.
  std::unique_ptr<Start> start(PluginHarness& harness, std::vector<std::string> args,
                               std::optional<std::string> runtime_dir = std::nullopt) {
    auto started = std::make_unique<Start>();
    plugins::DeepLinkOptions options;
    // The program path goes first, as in a real argv, so the tested arguments follow it.
    args.insert(args.begin(), "/opt/orvanel/orvanel");
    options.command_line = [args] { return args; };
    // A raw pointer is safe to keep only because Start lives on the heap: moving the unique_ptr to
    // the caller leaves its address unchanged. The hook must not fire after that Start is
    // destroyed.
    options.exit_process = [raw = started.get()](int status) { raw->exit_status = status; };
    // Without an explicit directory every start uses the fixture's shared runtime directory, so
    // two harnesses meet at the same socket.
    std::string dir = runtime_dir.value_or(runtime.path().string());
    options.getenv = [dir](std::string_view name) -> std::optional<std::string> {
      // An empty directory is reported as unset, the same as a missing variable.
      if (name == "XDG_RUNTIME_DIR" && !dir.empty()) return dir;
      return std::nullopt;
    };
    started->plugin = plugins::make_deep_link_plugin(std::move(options));
    // Setup succeeds even for a start that hands over and ends; whether it did shows only in
    // exit_status.
    auto ready = harness.setup(*started->plugin);
    EXPECT_TRUE(ready.ok()) << ready.error();
    return started;
  }

  // A start whose setup fails, as one whose hand-over was not taken does.
  std::unique_ptr<Start> start_failing(PluginHarness& harness, std::vector<std::string> args) {
    // Unlike start, this helper expects setup to fail, and it always reports the shared runtime
    // directory.
    auto started = std::make_unique<Start>();
    plugins::DeepLinkOptions options;
    args.insert(args.begin(), "/opt/orvanel/orvanel");
    options.command_line = [args] { return args; };
    options.exit_process = [raw = started.get()](int status) { raw->exit_status = status; };
    std::string dir = runtime.path().string();
    options.getenv = [dir](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_RUNTIME_DIR") return dir;
      return std::nullopt;
    };
    started->plugin = plugins::make_deep_link_plugin(std::move(options));
    // Setup fails when no instance acknowledges the hand-over; the caller then checks that the
    // exit hook got status 1.
    EXPECT_FALSE(harness.setup(*started->plugin).ok());
    return started;
  }

  // Asks the plugin for its current URL list through the same path a page would use; the reply is
  // null until any URL has arrived.
  Json current(PluginHarness& harness, Start& start) {
    Answer answer = harness.call(*start.plugin, "plugin:deep-link|get_current");
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value;
  }

  // Both instances derive this same name inside the runtime directory, and that is how a later
  // start finds the first.
  fs::path socket_path() const { return runtime.path() / "com.orvanel.nuvell.sock"; }

  // runtime is shared by every start in a test. Each harness gets its own root, so only the socket
  // links them. The harnesses are declared after the directories, so they are destroyed before
  // those directories.
  TempDir runtime;
  TempDir first_root;
  TempDir second_root;
  PluginHarness first_app{first_root.path()};
  PluginHarness second_app{second_root.path()};
};

TEST_F(DeepLinkInstances, ASecondStartHandsItsUrlsToTheFirstAndEnds) {
  auto first = start(first_app, {});
  EXPECT_FALSE(first->exit_status);
  EXPECT_EQ(current(first_app, *first), nullptr);
  // Registers page 41 for the event; the page messages below are keyed by this id.
  first_app.events()->listen("deep-link://new-url", 41);

  struct stat info {};
  // lstat inspects the path itself, not a link target. The file must be a socket with mode 0600,
  // which gives read and write access to its owner only.
  ASSERT_EQ(::lstat(socket_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Only the two scheme URLs, in their order, are expected to reach the first instance; the flag
  // and the https URL are dropped.
  auto second =
      start(second_app, {"--flag", "orvanel://auth/callback?code=abc", "https://evil.example/",
                         "orvanel://user/payment/success?order=7"});
  EXPECT_EQ(second->exit_status, 0);

  // The event goes out from the main thread: nothing before the post runs.
  EXPECT_TRUE(first_app.page_messages().empty());
  // Exactly one posted task carries the event, and nothing reaches the pages until the main thread
  // runs it.
  EXPECT_EQ(first_app.run_posted(), 1u);
  Json urls = {"orvanel://auth/callback?code=abc", "orvanel://user/payment/success?order=7"};
  auto messages = first_app.page_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, 41u);
  Json event = Json::parse(messages[0].second);
  EXPECT_EQ(event["event"], "deep-link://new-url");
  EXPECT_EQ(event["payload"], urls);
  // The handed-over list replaces the first start's empty current value.
  EXPECT_EQ(current(first_app, *first), urls);

  // A start without URLs of the scheme ends as well and changes nothing.
  auto third = start(second_app, {"https://evil.example/"});
  EXPECT_EQ(third->exit_status, 0);
  EXPECT_EQ(first_app.run_posted(), 0u);
  EXPECT_EQ(current(first_app, *first), urls);
}

// A first start's own URLs become its current list directly; no event is posted, since nothing was
// handed over.
TEST_F(DeepLinkInstances, TheFirstStartAnswersItsOwnUrls) {
  auto first = start(first_app, {"orvanel://shared/abc"});
  EXPECT_EQ(current(first_app, *first), Json({"orvanel://shared/abc"}));
  EXPECT_EQ(first_app.run_posted(), 0u);
}

TEST_F(DeepLinkInstances, ALeftoverSocketOfAnEndedStartIsReplaced) {
  {
    // Binding and then closing leaves a socket file that no process listens on.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the file stays, nobody listens
  }
  // The first start must treat the leftover file as stale, take the path over and listen itself;
  // the successful hand-over that follows proves it.
  auto first = start(first_app, {});
  EXPECT_FALSE(first->exit_status);
  auto second = start(second_app, {"orvanel://x"});
  EXPECT_EQ(second->exit_status, 0);
  EXPECT_EQ(first_app.run_posted(), 1u);

  // The socket goes with the instance that made it.
  first.reset();
  EXPECT_FALSE(fs::exists(socket_path()));
  auto next = start(second_app, {});
  EXPECT_FALSE(next->exit_status);
}

TEST_F(DeepLinkInstances, WithoutRuntimeDirectoryTheSocketLivesInThePrivateDataDirectory) {
  // The empty string stands for an unset XDG_RUNTIME_DIR; the socket then goes into the harness
  // data directory, whose mode must be 0700.
  auto first = start(first_app, {}, std::string());
  fs::path socket = first_app.dirs().data / "com.orvanel.nuvell.sock";
  struct stat info {};
  ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  ASSERT_EQ(::stat(first_app.dirs().data.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(DeepLinkInstances, AFileInTheWayMeansNoGuardButTheClientStarts) {
  // A regular file at the socket path is neither removed nor overwritten. The start runs without
  // the single-instance guard and still answers its own URLs.
  write_file(socket_path(), "not a socket");
  auto first = start(first_app, {"orvanel://x"});
  EXPECT_FALSE(first->exit_status);
  EXPECT_EQ(current(first_app, *first), Json({"orvanel://x"}));
  EXPECT_EQ(read_file(socket_path()), "not a socket");
}

// Raw messages on the socket: only a well-formed, bounded list is taken.
TEST_F(DeepLinkInstances, MalformedOrOversizedHandOversAreDropped) {
  auto first = start(first_app, {});
  first_app.events()->listen("deep-link://new-url", 1);

  // Sends one message and reports whether it was taken. send is looped because it may write only
  // part of the data, and MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
  // Shutting down the write side marks the end of the message. Only a single '1' byte back counts
  // as acceptance.
  auto send_raw = [&](const std::string& message) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::size_t sent = 0;
    while (sent < message.size()) {
      ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char ack = 0;
    ssize_t got = ::recv(fd, &ack, 1, 0);
    ::close(fd);
    return got == 1 && ack == '1';
  };

  // An object instead of a list, a list holding a non-string, and text that is not JSON are each
  // refused without the '1'.
  EXPECT_FALSE(send_raw("{\"urls\":[\"orvanel://a\"]}"));
  EXPECT_FALSE(send_raw("[\"orvanel://a\", 3]"));
  EXPECT_FALSE(send_raw("not json"));
  // The URL alone is kMaxHandOverBytes long; with the 12-byte prefix and the 2-byte closing quote
  // and bracket, the message is 14 bytes over the limit.
  std::string huge = "[\"orvanel://" + std::string(plugins::kMaxHandOverBytes, 'a') + "\"]";
  EXPECT_FALSE(send_raw(huge));
  // A well-formed list is acknowledged even when none of its URLs matches. Nothing is posted, and
  // the current value stays null.
  EXPECT_TRUE(send_raw("[\"https://evil.example/\"]"));  // taken, but no URL of ours
  EXPECT_EQ(first_app.run_posted(), 0u);
  EXPECT_EQ(current(first_app, *first), nullptr);

  EXPECT_TRUE(send_raw("[\"orvanel://shared/1\"]"));
  EXPECT_EQ(first_app.run_posted(), 1u);
  EXPECT_EQ(current(first_app, *first), Json({"orvanel://shared/1"}));
}

// Connects and returns the descriptor without sending anything; the caller closes it.
int connect_raw(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Same-user peers that connect and say nothing: before, each held the
// listener for the whole time-out, the second start gave up with status 1
// and its URL still reached the pages afterwards.
TEST_F(DeepLinkInstances, SilentConnectionsDoNotHoldUpASecondStart) {
  // Each round builds a new first instance. The previous one was destroyed at the end of its round
  // and took its socket file with it.
  for (int silent : {12, 80}) {
    SCOPED_TRACE(silent);
    TempDir root;
    PluginHarness fresh_app{root.path()};
    auto first = start(fresh_app, {});
    fresh_app.events()->listen("deep-link://new-url", 5);
    std::vector<int> idle;
    // These peers hold open connections that send nothing. The second start must still be
    // acknowledged with status 0 and deliver exactly one event, whether 12 or 80 peers are
    // waiting.
    for (int i = 0; i < silent; ++i) idle.push_back(connect_raw(socket_path()));

    // second_app is reused across rounds; putting the count into the URL keeps each round's
    // current value distinct.
    auto second = start(second_app, {"orvanel://shared/" + std::to_string(silent)});
    EXPECT_EQ(second->exit_status, 0);
    EXPECT_EQ(fresh_app.run_posted(), 1u);
    EXPECT_EQ(fresh_app.page_messages().size(), 1u);
    EXPECT_EQ(current(fresh_app, *first), Json({"orvanel://shared/" + std::to_string(silent)}));
    for (int fd : idle) ::close(fd);
  }
}

// The exit status of a later start says whether its URLs were taken.
TEST_F(DeepLinkInstances, ASecondStartFailsWhenNobodyTakesItsUrls) {
  // Something listens at the socket but never answers.
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path().c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // listen lets the second start connect, but nothing accepts the connection or answers '1'. That
  // start therefore fails its setup and records status 1.
  ASSERT_EQ(::listen(listener, 4), 0);
  auto second = start_failing(second_app, {"orvanel://x"});
  EXPECT_EQ(second->exit_status, 1);
  ::close(listener);
}

TEST_F(DeepLinkInstances, EveryLaterStartRunsTheSecondStartHandlerBeforeItsEvent) {
  auto first = start(first_app, {});
  first_app.events()->listen("deep-link://new-url", 8);
  std::vector<std::string> seen;
  // The handler records how many page messages had arrived when it ran.
  plugins::set_second_start_handler(*first->plugin, [&] {
    seen.push_back("present after " + std::to_string(first_app.page_messages().size()) + " events");
  });

  // A later start without URLs still posts one task, which runs the handler but sends no event.
  auto without_url = start(second_app, {});
  EXPECT_EQ(without_url->exit_status, 0);
  EXPECT_EQ(first_app.run_posted(), 1u);
  EXPECT_EQ(seen, std::vector<std::string>{"present after 0 events"});
  EXPECT_TRUE(first_app.page_messages().empty());

  auto with_url = start(second_app, {"orvanel://auth/callback?code=5"});
  EXPECT_EQ(with_url->exit_status, 0);
  EXPECT_EQ(first_app.run_posted(), 1u);
  // With a URL, the same single task runs the handler before the event is delivered, so it again
  // sees 0 messages, and one event follows.
  EXPECT_EQ(seen, (std::vector<std::string>{"present after 0 events", "present after 0 events"}));
  EXPECT_EQ(first_app.page_messages().size(), 1u);
}

// A link of the scheme followed inside a page takes the road of a hand-over,
// without presenting the window it is already in.
TEST_F(DeepLinkInstances, LinksFollowedInThePagesGiveOneEventAndTheCurrentList) {
  auto first = start(first_app, {});
  first_app.events()->listen("deep-link://new-url", 9);
  int presented = 0;
  plugins::set_second_start_handler(*first->plugin, [&] { ++presented; });

  // open_deep_links returns false and posts nothing when no link matches the scheme.
  EXPECT_FALSE(plugins::open_deep_links(*first->plugin, {"https://orvanel.example/shared/1"}));
  EXPECT_EQ(first_app.run_posted(), 0u);
  // A matching link posts one event and sets the current list, but the handler is never called, so
  // presented stays 0.
  EXPECT_TRUE(plugins::open_deep_links(*first->plugin, {"orvanel://shared/1"}));
  EXPECT_EQ(first_app.run_posted(), 1u);
  auto messages = first_app.page_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(Json::parse(messages[0].second)["payload"], Json({"orvanel://shared/1"}));
  EXPECT_EQ(current(first_app, *first), Json({"orvanel://shared/1"}));
  EXPECT_EQ(presented, 0);

  // Any other plugin is no deep-link plugin.
  auto other = framework::make_named_plugin("deep-link");
  EXPECT_FALSE(plugins::open_deep_links(*other, {"orvanel://shared/2"}));
}

// Two real processes: the desktop starting the client a second time.
TEST(DeepLinkProcesses, TheSecondProcessHandsOverAndExitsZero) {
  TempDir runtime;
  // The helper program gets the runtime directory and URLs as arguments and prints "current" and
  // "event" lines with JSON lists. One deadline bounds every read below.
  SpawnedProgram first(
      {PROCESS_CLIENT_HELPER, "deep-link", runtime.path().string(), "orvanel://start"});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  EXPECT_EQ(first.read_line(deadline), "current [\"orvanel://start\"]");

  SpawnedProgram second({PROCESS_CLIENT_HELPER, "deep-link", runtime.path().string(),
                         "orvanel://auth/callback?code=9", "https://evil.example/"});
  auto status = second.wait_exit(20);
  ASSERT_TRUE(status.has_value());
  // The second process must exit on its own with status 0 and print no line at all.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(second.read_line(deadline), std::nullopt) << "the second start never came up";

  // The first process reports the handed-over URL as an event, then as its current list, and then
  // exits with status 0.
  EXPECT_EQ(first.read_line(deadline), "event [\"orvanel://auth/callback?code=9\"]");
  EXPECT_EQ(first.read_line(deadline), "current [\"orvanel://auth/callback?code=9\"]");
  auto first_status = first.wait_exit(20);
  ASSERT_TRUE(first_status.has_value());
  EXPECT_TRUE(WIFEXITED(*first_status) && WEXITSTATUS(*first_status) == 0);
}

}  // namespace
}  // namespace orvanel::testing
