// The notification plugin on its D-Bus backend, against a private bus that
// the test starts: with a stand-in notification service on it, and without.
#include "framework/gtk/gtk_notification.h"

#include <gtest/gtest.h>

#include "framework/gtk/notification_stand_in.h"
#include "framework/plugins/plugin_harness.h"

namespace orvanel::testing {
namespace {

using framework::Json;

// Members are built in declaration order: the temp dir, the harness rooted in it, the private bus,
// then the plugin whose backend is bound to that bus's address. No service is running yet when
// SetUp prepares the plugin.
class DbusNotificationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(harness.setup(*plugin).ok()); }

  // Prefixes the plugin's "plugin:notification|" route to the bare command name.
  Answer call(const std::string& command, Json body = Json::object()) {
    return harness.call(*plugin, "plugin:notification|" + command, std::move(body));
  }

  // The service's "closed" signals arrive on the main loop, as in the client.
  Json active_once(const Json& expected) {
    Json active;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each round drains every pending event of the default context without blocking, so queued
    // "closed" signals are handled. It then polls get_active, sleeping 20 ms between rounds. It
    // stops on a match or after 10 s, and the last value seen is returned so a failed check prints
    // it.
    do {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      active = call("get_active").value;
      if (active == expected) break;
      g_usleep(20000);
    } while (std::chrono::steady_clock::now() < deadline);
    return active;
  }

  TempDir temp;
  PluginHarness harness{temp.path()};
  PrivateBus bus;
  std::unique_ptr<framework::Plugin> plugin = framework::plugins::make_notification_plugin(
      framework::gtk::make_dbus_notification_backend(bus.address()));
};

TEST_F(DbusNotificationTest, WithoutAServiceNothingIsGrantedAndNotifySaysWhy) {
  // With no NotificationStandIn on the bus, nobody owns the notifications name.
  EXPECT_EQ(call("is_permission_granted").value, false);
  EXPECT_EQ(call("permission_state").value, "denied");
  EXPECT_EQ(
      call("notify", {{"title", "t"}, {"body", "b"}}).error(),
      "no notification service is running on the session bus (org.freedesktop.Notifications)");
}

TEST_F(DbusNotificationTest, NotificationsReachTheServiceAndLeaveTheActiveListWhenClosed) {
  NotificationStandIn service(bus.address());
  EXPECT_EQ(call("is_permission_granted").value, true);
  EXPECT_EQ(call("check_permissions").value, (Json{{"notifications", "granted"}}));

  Answer first = call(
      "notify",
      {{"title", "Sync done"}, {"body", "3 books, 1 note"}, {"icon", "/opt/orvanel/icon 1.png"}});
  Answer second = call("show", {{"title", "你好"}, {"icon", "dialog-information"}});
  ASSERT_TRUE(first.ok) << first.value;
  ASSERT_TRUE(second.ok) << second.value;
  ASSERT_TRUE(service.wait_shown(2));
  auto shown = service.shown();
  EXPECT_EQ(first.value, shown[0].id);
  EXPECT_EQ(shown[0].app_name, "Orvanel");
  EXPECT_EQ(shown[0].title, "Sync done");
  EXPECT_EQ(shown[0].body, "3 books, 1 note");
  EXPECT_EQ(shown[0].icon, "file:///opt/orvanel/icon%201.png");
  EXPECT_EQ(shown[1].title, "你好");
  // The call to show sent no body, and the service received an empty string.
  EXPECT_EQ(shown[1].body, "");
  EXPECT_EQ(shown[1].icon, "dialog-information");

  // get_active lists id, title and body for each notification, in the order they were shown.
  Json both = {{{"id", shown[0].id}, {"title", "Sync done"}, {"body", "3 books, 1 note"}},
               {{"id", shown[1].id}, {"title", "你好"}, {"body", ""}}};
  EXPECT_EQ(call("get_active").value, both);

  // Dismissed on the desktop: the service's signal takes it off the list.
  service.dismiss(shown[1].id);
  EXPECT_EQ(active_once(Json::array({both[0]})), Json::array({both[0]}));

  EXPECT_TRUE(call("cancel", {{"ids", {shown[0].id}}}).ok);
  EXPECT_EQ(service.close_requests(), std::vector<std::uint32_t>{shown[0].id});
  EXPECT_EQ(active_once(Json::array()), Json::array());
}

// A bus that cannot be reached counts as no service.
TEST(DbusNotificationNoBus, AnUnreachableBusGrantsNothing) {
  TempDir temp;
  PluginHarness harness{temp.path()};
  // The address names a socket path inside the temp dir that nothing listens on.
  auto plugin =
      framework::plugins::make_notification_plugin(framework::gtk::make_dbus_notification_backend(
          "unix:path=" + (temp.path() / "no-bus").string()));
  // Setup succeeds even without a bus; the missing bus shows only in the answers to later calls.
  ASSERT_TRUE(harness.setup(*plugin).ok());
  EXPECT_EQ(harness.call(*plugin, "plugin:notification|is_permission_granted").value, false);
  EXPECT_EQ(
      harness.call(*plugin, "plugin:notification|notify", {{"title", "t"}}).error(),
      "no notification service is running on the session bus (org.freedesktop.Notifications)");
}

}  // namespace
}  // namespace orvanel::testing
