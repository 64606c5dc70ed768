// Menus, the tray icon and the standard shortcuts in a real window, on an X
// server and a session bus of the test's own: the test plays the desktop's
// tray service (a stand-in StatusNotifierWatcher) and reads the icon over the
// bus, and it serves a download that never ends, so that Ctrl+Q can be seen
// to end the process while it runs.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "support/private_display.h"
#include "support/report_line.h"
#include "support/spawned_program.h"

namespace orvanel {
namespace {

using testing::SpawnedProgram;
using Clock = std::chrono::steady_clock;

constexpr char kWatcherXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

// The desktop's side of the status-notifier protocol, on its own thread:
// takes registrations, reads each item's title and tooltip back over the bus,
// clicks it and notes when the item's name leaves the bus.
class StandInWatcher {
 public:
  // What the watcher learned about the latest registered item: service is the item's bus name,
  // title and tooltip stay empty until read_item fills them, and gone turns true once that name
  // loses its owner.
  struct Seen {
    std::string service;
    std::string title;
    std::string tooltip;
    bool gone = false;
  };

  // Waits at most ten seconds for serve to finish its setup; afterwards ready() tells whether the
  // watcher name was won.
  explicit StandInWatcher(std::string address) : m_address(std::move(address)) {
    m_thread = std::thread([this] { serve(); });
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_ready; });
  }

  // Quitting the loop lets serve close and release the bus before the thread is joined.
  ~StandInWatcher() {
    if (m_loop) g_main_loop_quit(m_loop);
    m_thread.join();
  }

  // True only when RequestName answered 1, that is, this connection became the name's primary
  // owner.
  bool ready() {
    std::lock_guard lock(m_mutex);
    return m_owned;
  }

  // Waits until `done` holds for what was seen, up to `seconds`.
  std::optional<Seen> wait(std::function<bool(const Seen&)> done, int seconds) {
    // Returns whatever was seen when the wait ends, even on timeout, so the caller must check the
    // condition again; it is empty if no item has registered.
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(seconds),
                       [&] { return m_seen && done(*m_seen); });
    return m_seen;
  }

 private:
  // A private main context, pushed as this thread's default before the connection is made, makes
  // the bus's method calls and signals dispatch on this thread's loop rather than the test's.
  void serve() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    m_loop = g_main_loop_new(context, FALSE);
    m_bus = g_dbus_connection_new_for_address_sync(
        m_address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // Only method calls and property reads are handled; no property can be set.
    static const GDBusInterfaceVTable vtable = {&on_method, &on_property, nullptr, {}};
    bool owned = false;
    if (m_bus &&
        g_dbus_connection_register_object(m_bus, "/StatusNotifierWatcher", node->interfaces[0],
                                          &vtable, this, nullptr, nullptr)) {
      // Flag 4 asks for the name without queueing, so a name already held elsewhere gives a reply
      // other than 1 rather than a later takeover.
      GVariant* reply = g_dbus_connection_call_sync(
          m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply) {
        guint answer = 0;
        g_variant_get(reply, "(u)", &answer);
        owned = answer == 1;
        g_variant_unref(reply);
      }
    }
    {
      // Set under the lock before the notify, so the constructor's wait sees m_ready even if setup
      // failed.
      std::lock_guard lock(m_mutex);
      m_owned = owned;
      m_ready = true;
    }
    m_changed.notify_all();
    // Runs until the destructor quits the loop.
    g_main_loop_run(m_loop);
    if (m_bus) {
      g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
      g_object_unref(m_bus);
    }
    g_dbus_node_info_unref(node);
    g_main_loop_unref(m_loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Reads one StatusNotifierItem property: Title arrives as a plain string, ToolTip as (icon name,
  // pixmaps, title, description), of which the third field is taken; a failed call gives "<no
  // answer>", any other type an empty string.
  std::string get_text(const std::string& service, const char* property) {
    GVariant* reply = g_dbus_connection_call_sync(
        m_bus, service.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return "<no answer>";
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string text;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      text = g_variant_get_string(value, nullptr);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE("(sa(iiay)ss)"))) {
      const gchar* title = nullptr;
      g_variant_get_child(value, 2, "&s", &title);
      // The borrowed "&s" pointer is copied here, before the value is released.
      text = title;
    }
    g_variant_unref(value);
    g_variant_unref(reply);
    return text;
  }

  // After the registration's reply: the item answers once its caller is free.
  void read_item(std::string service) {
    // These calls block the watcher's loop until the item answers; title and tooltip are read
    // before the click so the test sees them even if the click changes them.
    std::string title = get_text(service, "Title");
    std::string tooltip = get_text(service, "ToolTip");
    // A left click as the desktop reports it.
    GVariant* clicked = g_dbus_connection_call_sync(
        m_bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
        g_variant_new("(ii)", 12, 34), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (clicked) g_variant_unref(clicked);
    {
      std::lock_guard lock(m_mutex);
      // m_seen was set by on_method before this read was queued, so it is never empty here.
      m_seen->title = title;
      m_seen->tooltip = tooltip;
    }
    m_changed.notify_all();
  }

  static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* parameters, gpointer data) {
    auto* self = static_cast<StandInWatcher*>(data);
    const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    {
      std::lock_guard lock(self->m_mutex);
      // The subscription is filtered on the item's name; an empty new owner means the name left
      // the bus.
      if (self->m_seen && self->m_seen->service == name && new_owner[0] == '\0')
        self->m_seen->gone = true;
    }
    self->m_changed.notify_all();
  }

  static void on_method(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StandInWatcher*>(data);
    // RegisterStatusNotifierHost and any other call get an empty reply and nothing else.
    if (std::string_view(method) != "RegisterStatusNotifierItem") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // A path names an object of the caller; a name is the item's own.
    std::string name = service[0] == '/' ? sender : service;
    {
      std::lock_guard lock(self->m_mutex);
      // Each registration replaces what was seen before, so only the latest item is followed.
      self->m_seen = Seen{name, "", "", false};
    }
    // Filters NameOwnerChanged on its first argument, the item's name, so only that name's
    // departure reaches on_owner_changed.
    g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                       "NameOwnerChanged", "/org/freedesktop/DBus", name.c_str(),
                                       G_DBUS_SIGNAL_FLAGS_NONE, &on_owner_changed, self, nullptr);
    // The registration is answered before the item is called back, since the item cannot answer
    // property reads while its own call is still waiting.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    auto* job = new std::pair<StandInWatcher*, std::string>(self, name);
    g_main_context_invoke(
        g_main_context_get_thread_default(),
        [](gpointer pending) -> gboolean {
          auto* read = static_cast<std::pair<StandInWatcher*, std::string>*>(pending);
          read->first->read_item(read->second);
          delete read;
          return G_SOURCE_REMOVE;
        },
        job);
  }

  // The list of items is always empty, a host is always reported, and every other property,
  // ProtocolVersion included, reads as 0.
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* property, GError**, gpointer) {
    std::string_view name(property);
    if (name == "RegisteredStatusNotifierItems") return g_variant_new_strv(nullptr, 0);
    if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    return g_variant_new_int32(0);
  }

  std::string m_address;
  std::thread m_thread;
  GMainLoop* m_loop = nullptr;
  GDBusConnection* m_bus = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Becomes true once serve has finished setting up, whether or not the bus connection and the
  // name succeeded.
  bool m_ready = false;
  bool m_owned = false;
  std::optional<Seen> m_seen;
};

TEST(MenusEndToEnd, MenusTrayIconAndStandardShortcuts) {
  // An X server with the openbox window manager, so windows are placed and can be made fullscreen.
  testing::PrivateDisplay display(testing::PrivateDisplay::Manager::openbox);
  ASSERT_TRUE(display.started()) << "no display of its own";

  // With --print-address=1 the daemon writes its address as the first line of standard output.
  SpawnedProgram bus({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"});
  ASSERT_TRUE(bus.started());
  auto address = bus.read_line(Clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(address) << "dbus-daemon printed no address";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);

  SpawnedProgram server({"python3", STALLING_SERVER});
  ASSERT_TRUE(server.started());
  auto port = server.read_line(Clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(port && port->starts_with("port ")) << "the download server did not start";
  // A short pause after the server's first line, before the client can ask for the download.
  usleep(500000);

  const auto root = testing::isolate_user_folders("orvanel-menus-e2e");
  const std::filesystem::path folder = root / "home";
  // The accessibility bus would be started on the private bus for nothing.
  ::setenv("NO_AT_BRIDGE", "1", 1);
  SpawnedProgram client(
      {MENUS_HOST_PATH, folder.string(), "http://127.0.0.1:" + port->substr(5) + "/book.apk"});
  ASSERT_TRUE(client.started());

  // Started only when the client asks for it, so the tray check without a watcher runs first with
  // no watcher on the bus.
  std::unique_ptr<StandInWatcher> watcher;
  std::optional<StandInWatcher::Seen> registered, removed;
  std::map<std::string, std::string> reports;
  bool quitting = false;
  auto deadline = Clock::now() + std::chrono::seconds(200);
  // Reads the client's output until it ends or the overall 200-second deadline passes.
  while (auto line = client.read_line(deadline)) {
    if (*line == "MENUS-SAY need-watcher") {
      watcher = std::make_unique<StandInWatcher>(*address);
      ASSERT_TRUE(watcher->ready()) << "the stand-in watcher got no name";
      registered = watcher->wait([](const auto& seen) { return !seen.title.empty(); }, 20);
      // The file tells the client that its icon has been read, so it may go on to remove it.
      std::ofstream(folder / "tray-read") << "read\n";
    } else if (*line == "MENUS-SAY tray-removed" && watcher) {
      removed = watcher->wait([](const auto& seen) { return seen.gone; }, 10);
    } else if (*line == "MENUS-SAY quitting") {
      quitting = true;
    } else if (auto report = testing::parse_report_line(*line, "MENUS")) {
      reports[report->name] = report->outcome;
    }
  }

  const char* expected[] = {"tray_without_watcher",       "tray_new",
                            "tray_click_event",           "tray_remove_by_id",
                            "accelerator_activates",      "gtk_menu_activates",
                            "check_round_trips",          "removed_item_gone",
                            "context_menu_at_position",   "context_menu_activates",
                            "page_keeps_a_cancelled_key", "f11_toggles_fullscreen",
                            "ctrl_z_undoes_typing",       "download_running"};
  for (const char* name : expected) {
    SCOPED_TRACE(name);
    // A name without a report reads as an empty string here, which fails and shows "no report".
    EXPECT_TRUE(reports[name].starts_with("ok"))
        << (reports.contains(name) ? reports[name] : "no report");
  }

  ASSERT_TRUE(registered) << "the icon never registered with the watcher";
  // The item registered under its own bus name, not an object path of the client.
  EXPECT_TRUE(registered->service.starts_with("org.kde.StatusNotifierItem-"))
      << registered->service;
  EXPECT_EQ(registered->title, "Orvanel tray");
  EXPECT_EQ(registered->tooltip, "Reading list");
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->gone) << "remove_by_id left the item on the bus";

  // Ctrl+Q ends the process as closing the window does, and the partial
  // download stays for a later resume.
  EXPECT_TRUE(quitting);
  auto status = client.wait_exit(20);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  // The unfinished download's partial file must outlive the process.
  EXPECT_TRUE(std::filesystem::exists(folder / "book.apk.part"));
}

}  // namespace
}  // namespace orvanel
