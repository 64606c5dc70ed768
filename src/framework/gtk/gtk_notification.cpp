/*
 * Sends desktop notifications over D-Bus to org.freedesktop.Notifications with blocking calls, on
 * the session bus or at a given address. connection() holds the only shared state behind a mutex.
 * It connects lazily, replaces a closed connection, subscribes NotificationClosed when a handler
 * is set, and hands each caller its own reference, which a ConnectionRef drops. service_present
 * asks the bus daemon whether the name is owned or activatable. show and close call Notify and
 * CloseNotification. make_notification_plugin wires this backend into the notification group.
 */
#include "framework/gtk/gtk_notification.h"

#include <gio/gio.h>

#include <mutex>

#include "framework/plugins/plugins.h"

namespace orvanel::framework::gtk {
namespace {

using plugins::NotificationBackend;
using plugins::NotificationRequest;

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// Each bus call fails after five seconds instead of blocking the calling thread indefinitely.
constexpr int kCallTimeoutMs = 5000;

// A GError as text, without the D-Bus error name that GDBus puts in front.
std::string error_text(GError* error) {
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  g_error_free(error);
  return text;
}

// Owns one GVariant reference for the scope; null is allowed.
struct VariantRef {
  GVariant* value = nullptr;
  ~VariantRef() {
    if (value) g_variant_unref(value);
  }
};

// Owns one connection reference, usually the extra one that connection() returns.
struct ConnectionRef {
  GDBusConnection* connection = nullptr;
  ~ConnectionRef() {
    if (connection) g_object_unref(connection);
  }
};

class DbusNotificationBackend final : public NotificationBackend {
 public:
  explicit DbusNotificationBackend(std::string bus_address) : m_address(std::move(bus_address)) {}

  ~DbusNotificationBackend() override {
    if (!m_connection) return;
    // Unsubscribing runs the subscription's destroy notify, which deletes its handler copy.
    if (m_subscription) g_dbus_connection_signal_unsubscribe(m_connection, m_subscription);
    g_object_unref(m_connection);
  }

  void on_closed(ClosedHandler handler) override {
    std::lock_guard lock(m_mutex);
    // Held under the mutex because connection() reads it; it is only subscribed when a new
    // connection is made.
    m_closed = std::make_shared<ClosedHandler>(std::move(handler));
  }

  bool service_present() override {
    // No failure text is needed here, just yes or no.
    ConnectionRef bus{connection(nullptr)};
    if (!bus.connection) return false;
    VariantRef owned{
        call_bus(bus.connection, "NameHasOwner", g_variant_new("(s)", kService), "(b)")};
    if (owned.value) {
      gboolean has_owner = FALSE;
      g_variant_get(owned.value, "(b)", &has_owner);
      if (has_owner) return true;
    }
    // A service the bus starts on the first call is as good as a running one.
    VariantRef activatable{call_bus(bus.connection, "ListActivatableNames", nullptr, "(as)")};
    if (!activatable.value) return false;
    GVariantIter* names = nullptr;
    g_variant_get(activatable.value, "(as)", &names);
    const char* name = nullptr;
    bool found = false;
    // "&s" borrows each name from the variant, which stays alive until `activatable` goes out of
    // scope.
    while (!found && g_variant_iter_next(names, "&s", &name))
      found = g_strcmp0(name, kService) == 0;
    g_variant_iter_free(names);
    return found;
  }

  Result<std::uint32_t> show(const NotificationRequest& request) override {
    std::string failure;
    ConnectionRef bus{connection(&failure)};
    if (!bus.connection) return make_error("could not show the notification: " + failure);
    std::string icon = request.icon;
    // The service takes an icon name or a file URI.
    if (icon.starts_with('/')) {
      gchar* uri = g_filename_to_uri(icon.c_str(), nullptr, nullptr);
      icon = uri ? uri : "";
      g_free(uri);
    }
    // Empty actions and hints: no buttons and no extra properties.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GError* error = nullptr;
    VariantRef reply{g_dbus_connection_call_sync(
        bus.connection, kService, kPath, kService, "Notify",
        g_variant_new("(susssasa{sv}i)", request.app_name.c_str(), 0u, icon.c_str(),
                      request.title.c_str(), request.body.c_str(), &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error)};
    if (!reply.value) return make_error("could not show the notification: " + error_text(error));
    guint32 id = 0;
    // The server's id, which close() takes and NotificationClosed reports.
    g_variant_get(reply.value, "(u)", &id);
    return static_cast<std::uint32_t>(id);
  }

  Result<void> close(std::uint32_t id) override {
    std::string failure;
    ConnectionRef bus{connection(&failure)};
    if (!bus.connection)
      return make_error("could not close notification " + std::to_string(id) + ": " + failure);
    GError* error = nullptr;
    VariantRef reply{g_dbus_connection_call_sync(
        bus.connection, kService, kPath, kService, "CloseNotification", g_variant_new("(u)", id),
        nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error)};
    if (reply.value) return {};
    // The service answers a notification that is already gone with an error
    // of its own; gone is what the page asked for.
    if (g_dbus_error_is_remote_error(error) &&
        !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) &&
        !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
      g_error_free(error);
      return {};
    }
    return make_error("could not close notification " + std::to_string(id) + ": " +
                      error_text(error));
  }

 private:
  // Calls the bus daemon; the error is dropped because callers only need success or failure.
  static GVariant* call_bus(GDBusConnection* bus, const char* method, GVariant* parameters,
                            const char* reply) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, parameters,
                                       G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE,
                                       kCallTimeoutMs, nullptr, nullptr);
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
    // Malformed signals are ignored; the close reason is read but not passed on.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    (**static_cast<std::shared_ptr<ClosedHandler>*>(data))(id);
  }

  // A new reference to the bus, connected on first use and again after the
  // bus went away; null (with the reason in `failure`) when there is none.
  GDBusConnection* connection(std::string* failure) {
    std::lock_guard lock(m_mutex);
    // A closed connection, for example after the bus went away, is replaced; its subscription id
    // died with it, so it is zeroed without unsubscribing.
    if (m_connection && g_dbus_connection_is_closed(m_connection)) {
      g_object_unref(m_connection);
      m_connection = nullptr;
      m_subscription = 0;
    }
    if (!m_connection) {
      GError* error = nullptr;
      // An empty address uses the shared session bus; otherwise a private connection authenticates
      // and registers as a message-bus client.
      m_connection = m_address.empty()
                         ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)
                         : g_dbus_connection_new_for_address_sync(
                               m_address.c_str(),
                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                               nullptr, nullptr, &error);
      if (!m_connection) {
        std::string reason = "the session bus is not reachable (" + error_text(error) + ")";
        if (failure) *failure = reason;
        return nullptr;
      }
      // Subscribed from a worker without a main context of its own, the
      // signal is delivered on the main loop.
      if (m_closed)
        m_subscription = g_dbus_connection_signal_subscribe(
            m_connection, nullptr, kService, "NotificationClosed", kPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &on_signal, new std::shared_ptr<ClosedHandler>(m_closed),
            [](gpointer data) { delete static_cast<std::shared_ptr<ClosedHandler>*>(data); });
    }
    // An extra reference for the caller, so a reconnect on another thread cannot free the
    // connection mid-call.
    return G_DBUS_CONNECTION(g_object_ref(m_connection));
  }

  std::string m_address;
  std::mutex m_mutex;
  GDBusConnection* m_connection = nullptr;
  guint m_subscription = 0;
  std::shared_ptr<ClosedHandler> m_closed;
};

}  // namespace

std::shared_ptr<NotificationBackend> make_dbus_notification_backend(std::string bus_address) {
  return std::make_shared<DbusNotificationBackend>(std::move(bus_address));
}

}  // namespace orvanel::framework::gtk

namespace orvanel::framework::plugins {

// Builds the notification group on the D-Bus backend with make_dbus_notification_backend's default
// argument.
std::unique_ptr<Plugin> make_notification_plugin() {
  return make_notification_plugin(gtk::make_dbus_notification_backend());
}

}  // namespace orvanel::framework::plugins
