// The notification plugin's arguments, replies and list of active
// notifications, with a stand-in service that records what it was asked.
#include "framework/plugins/notification_plugin.h"

#include <gtest/gtest.h>

#include "plugin_harness.h"

namespace orvanel::testing {
namespace {

using framework::Json;
namespace plugins = framework::plugins;

// Stands in for the notification service: ids count up from 41, show fails with show_error when it
// is set, and each request and close is recorded.
class FakeService final : public plugins::NotificationBackend {
 public:
  // Kept so a test can report a notification closed, as the service would.
  void on_closed(ClosedHandler handler) override { closed = std::move(handler); }
  bool service_present() override { return present; }
  framework::Result<std::uint32_t> show(const plugins::NotificationRequest& request) override {
    if (!show_error.empty()) return framework::make_error(show_error);
    shown.push_back(request);
    // An id is used up only by a successful show.
    return next_id++;
  }
  framework::Result<void> close(std::uint32_t id) override {
    closed_ids.push_back(id);
    return {};
  }

  bool present = true;
  std::string show_error;
  std::uint32_t next_id = 41;
  ClosedHandler closed;
  std::vector<plugins::NotificationRequest> shown;
  std::vector<std::uint32_t> closed_ids;
};

class NotificationPluginTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(harness.setup(*plugin).ok()); }

  Answer call(const std::string& command, Json body = Json::object()) {
    return harness.call(*plugin, "plugin:notification|" + command, std::move(body));
  }

  TempDir temp;
  PluginHarness harness{temp.path()};
  std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
  std::unique_ptr<framework::Plugin> plugin = plugins::make_notification_plugin(service);
};

// Both commands reach the service; the plugin fills app_name, and a missing body or icon reaches
// it as empty text.
TEST_F(NotificationPluginTest, NotifyAndShowHandTitleBodyAndIconToTheServiceAndAnswerTheId) {
  Answer first = call(
      "notify", {{"title", "Sync done"}, {"body", "3 books"}, {"icon", "/usr/share/icons/o.png"}});
  Answer second = call("show", {{"title", "Only a title"}});
  // 41 and 42 are the fake's first two ids.
  EXPECT_EQ(first.value, 41);
  EXPECT_EQ(second.value, 42);
  ASSERT_EQ(service->shown.size(), 2u);
  EXPECT_EQ(service->shown[0].app_name, "Orvanel");
  EXPECT_EQ(service->shown[0].title, "Sync done");
  EXPECT_EQ(service->shown[0].body, "3 books");
  EXPECT_EQ(service->shown[0].icon, "/usr/share/icons/o.png");
  EXPECT_EQ(service->shown[1].body, "");
  EXPECT_EQ(service->shown[1].icon, "");
}

TEST_F(NotificationPluginTest, PermissionAnswersFollowTheService) {
  // All four permission commands answer from service_present alone: granted with a service, denied
  // without.
  for (bool present : {true, false}) {
    SCOPED_TRACE(present);
    service->present = present;
    const char* word = present ? "granted" : "denied";
    EXPECT_EQ(call("is_permission_granted").value, present);
    EXPECT_EQ(call("request_permission").value, word);
    EXPECT_EQ(call("permission_state").value, word);
    EXPECT_EQ(call("check_permissions").value, (Json{{"notifications", word}}));
  }
}

// Without a service notify fails naming the session bus; a failing show passes its text through
// unchanged and adds nothing to the active list.
TEST_F(NotificationPluginTest, WithoutAServiceOrWithAFailingOneNotifyFailsClearly) {
  service->present = false;
  EXPECT_EQ(
      call("notify", {{"title", "t"}}).error(),
      "no notification service is running on the session bus (org.freedesktop.Notifications)");
  service->present = true;
  service->show_error = "could not show the notification: Timeout was reached";
  EXPECT_EQ(call("notify", {{"title", "t"}}).error(), service->show_error);
  EXPECT_EQ(call("get_active").value, Json::array());
}

TEST_F(NotificationPluginTest, ActiveListFollowsShowsClosesAndTheServicesSignal) {
  for (const char* title : {"a", "b", "c", "d"})
    ASSERT_TRUE(call("notify", {{"title", title}, {"body", "x"}}).ok);
  // 41..44 shown; the service reports 42 closed (the user dismissed it).
  service->closed(42);
  // After the signal, 42 leaves the active list, which keeps show order with each title and body.
  EXPECT_EQ(call("get_active").value, Json::parse(R"([{"id":41,"title":"a","body":"x"},
      {"id":43,"title":"c","body":"x"},{"id":44,"title":"d","body":"x"}])"));

  // Cancelling 43 closes it through the service.
  EXPECT_TRUE(call("cancel", {{"ids", {43}}}).ok);
  EXPECT_EQ(service->closed_ids, std::vector<std::uint32_t>{43});

  // Not ours (any longer): refused, and nothing is closed.
  for (std::uint32_t id : {42u, 43u, 7u}) {
    // 41 is active, but one bad id refuses the whole call, so 41 is not closed either.
    EXPECT_EQ(call("cancel", {{"ids", {41, id}}}).error(),
              "notification " + std::to_string(id) +
                  " is not an active notification of this application");
  }
  // Only the earlier close of 43 reached the service.
  EXPECT_EQ(service->closed_ids.size(), 1u);

  // With no ids, remove_active closes every active notification, 41 then 44, and empties the list.
  EXPECT_TRUE(call("remove_active").ok);
  EXPECT_EQ(service->closed_ids, (std::vector<std::uint32_t>{43, 41, 44}));
  EXPECT_EQ(call("get_active").value, Json::array());
}

TEST_F(NotificationPluginTest, BadArgumentsAreNamed) {
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  // Builds the full message the harness gives for a bad argument key of a command.
  auto args_error = [](const char* key, const char* command, const std::string& reason) {
    return std::string("invalid args `") + key + "` for command `plugin:notification|" + command +
           "`: " + reason;
  };
  // One text for every malformed id list: not a list, 0, a negative number, 2^32 (one past the
  // largest 32-bit value), a fraction or a text.
  const std::string ids = "expected a list of notification ids";
  const Case cases[] = {
      {"notify", Json::object(),
       args_error("title", "notify",
                  "command plugin:notification|notify missing required key title")},
      {"notify",
       {{"title", 3}},
       args_error("title", "notify", "type must be string, but is number")},
      {"show",
       {{"title", "t"}, {"body", std::string("a\0b", 3)}},
       args_error("body", "show", "text must be valid UTF-8 without NUL characters")},
      {"notify",
       {{"title", "t"}, {"icon", "\xc0\xaf"}},
       args_error("icon", "notify", "text must be valid UTF-8 without NUL characters")},
      {"cancel", Json::object(),
       args_error("ids", "cancel", "command plugin:notification|cancel missing required key ids")},
      {"cancel", {{"ids", 4}}, args_error("ids", "cancel", ids)},
      {"cancel", {{"ids", {-1}}}, args_error("ids", "cancel", ids)},
      {"cancel", {{"ids", {0}}}, args_error("ids", "cancel", ids)},
      {"cancel", {{"ids", {4294967296LL}}}, args_error("ids", "cancel", ids)},
      {"remove_active", {{"ids", {1.5}}}, args_error("ids", "remove_active", ids)},
      {"remove_active", {{"ids", {"1"}}}, args_error("ids", "remove_active", ids)},
  };
  // The replace handler keeps dump from throwing on the invalid UTF-8 icon when a failure is
  // printed.
  for (const Case& c : cases)
    EXPECT_EQ(call(c.command, c.args).error(), c.error)
        << c.command << " " << c.args.dump(-1, ' ', false, Json::error_handler_t::replace);
  // No call with bad arguments reached the service.
  EXPECT_TRUE(service->shown.empty());
}

// Granted to the pages, but only mobile platforms have them: each answers
// why, by name, and never "not found".
TEST_F(NotificationPluginTest, MobileOnlyCommandsAnswerWhyTheyAreNotHere) {
  const std::pair<const char*, const char*> cases[] = {
      {"batch", "scheduled notifications exist only on mobile platforms"},
      {"get_pending", "scheduled notifications exist only on mobile platforms"},
      {"create_channel", "notification channels exist only on Android"},
      {"delete_channel", "notification channels exist only on Android"},
      {"list_channels", "notification channels exist only on Android"},
      {"register_action_types", "the notification service does not deliver actions to pages here"},
      {"register_listener", "the notification service does not deliver actions to pages here"},
  };
  // Each command fails with its own name and reason.
  for (const auto& [command, reason] : cases)
    EXPECT_EQ(call(command).error(), std::string("notification command `") + command +
                                         "` is not supported on Linux: " + reason);
}

}  // namespace
}  // namespace orvanel::testing
