// A stand-in for the desktop's notification service on a private session bus
// that the test starts itself: it records every notification it is asked to
// show and reports closed the ones it is asked to close.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/spawned_program.h"

namespace orvanel::testing {

// A dbus-daemon of its own, ended with the object.
class PrivateBus {
 public:
  // --print-address=1 makes the daemon write its address on stdout, and the first line is read
  // with a 20 s deadline. The constructor throws if the daemon did not start or no non-empty line
  // arrived.
  PrivateBus() : m_daemon({"dbus-daemon", "--session", "--nofork", "--print-address=1"}) {
    auto line = m_daemon.read_line(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    if (!m_daemon.started() || !line || line->empty())
      throw std::runtime_error("dbus-daemon did not start");
    m_address = *line;
  }
  const std::string& address() const { return m_address; }

 private:
  SpawnedProgram m_daemon;
  std::string m_address;
};

class NotificationStandIn {
 public:
  struct Shown {
    std::string app_name, icon, title, body;
    std::uint32_t id;
  };

  // The constructor blocks until serve reports ready or failed. On failure serve has already
  // returned, so the join cannot hang. A throwing constructor gets no destructor call, so the
  // context is released here.
  explicit NotificationStandIn(const std::string& address) : m_context(g_main_context_new()) {
    m_thread = std::thread([this, address] { serve(address); });
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_ready || !m_failure.empty(); });
    if (m_ready) return;
    lock.unlock();
    m_thread.join();
    g_main_context_unref(m_context);
    throw std::runtime_error("stand-in service did not start: " + m_failure);
  }

  ~NotificationStandIn() {
    g_main_context_invoke(
        m_context,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        m_loop);
    m_thread.join();
    g_main_context_unref(m_context);
  }

  // Returns copies taken under the lock, since on_call appends from the serve thread.
  std::vector<Shown> shown() {
    std::lock_guard lock(m_mutex);
    return m_shown;
  }
  std::vector<std::uint32_t> close_requests() {
    std::lock_guard lock(m_mutex);
    return m_close_requests;
  }
  // Waits at most 10 s for at least count notifications and returns false on timeout.
  bool wait_shown(std::size_t count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10),
                              [&] { return m_shown.size() >= count; });
  }
  // As when the user dismisses the notification on the desktop.
  void dismiss(std::uint32_t id) {
    // Allocated on the heap to carry the id to the serve thread. The destroy notify deletes it
    // once the callback has run.
    struct Dismiss {
      NotificationStandIn* self;
      std::uint32_t id;
    };
    g_main_context_invoke_full(
        m_context, G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto* dismiss = static_cast<Dismiss*>(data);
          dismiss->self->emit_closed(dismiss->id, 2);
          return G_SOURCE_REMOVE;
        },
        new Dismiss{this, id}, [](gpointer data) { delete static_cast<Dismiss*>(data); });
  }

 private:
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.Notifications'>"
      "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' "
      "direction='in'/>"
      "<arg type='u' direction='out'/></method>"
      "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
      "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
      "</interface></node>";

  // Runs on m_thread. Making m_context the thread default means the connection, the object
  // callbacks and the loop all dispatch on this thread. Each setup step runs only if the previous
  // one succeeded, so error holds the first failure.
  void serve(const std::string& address) {
    g_main_context_push_thread_default(m_context);
    m_loop = g_main_loop_new(m_context, FALSE);
    GError* error = nullptr;
    // These flags make the connection authenticate as a client and register with the message bus,
    // which it must do before it can own a name.
    m_bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = m_bus ? g_dbus_node_info_new_for_xml(kXml, &error) : nullptr;
    static const GDBusInterfaceVTable vtable = {&on_call, nullptr, nullptr, {}};
    guint object = node ? g_dbus_connection_register_object(m_bus, "/org/freedesktop/Notifications",
                                                            node->interfaces[0], &vtable, this,
                                                            nullptr, &error)
                        : 0;
    // A successful RequestName call for the notifications name is what counts as ready.
    GVariant* owned =
        object ? g_dbus_connection_call_sync(
                     m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                     G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error)
               : nullptr;
    const bool ready = owned != nullptr;
    if (owned) g_variant_unref(owned);
    {
      // Publishes the outcome under the lock and wakes the waiting constructor. When no GError was
      // set, the failure text is "unknown".
      std::lock_guard lock(m_mutex);
      m_ready = ready;
      if (!ready) m_failure = error ? error->message : "unknown";
      m_changed.notify_all();
    }
    if (error) g_error_free(error);
    // The loop runs only after a successful start. Teardown then undoes the setup in reverse,
    // flushing so pending replies and signals leave before the connection is dropped.
    if (ready) g_main_loop_run(m_loop);
    if (object) g_dbus_connection_unregister_object(m_bus, object);
    if (node) g_dbus_node_info_unref(node);
    if (m_bus) {
      g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
      g_object_unref(m_bus);
    }
    g_main_loop_unref(m_loop);
    g_main_context_pop_thread_default(m_context);
  }

  // Emits a broadcast signal, with no destination, on the connection owned by the serve thread.
  // Its only callers run on that thread.
  void emit_closed(std::uint32_t id, std::uint32_t reason) {
    g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "NotificationClosed",
                                  g_variant_new("(uu)", id, reason), nullptr);
  }

  // Any method other than Notify is handled as CloseNotification, the interface's only other
  // method.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<NotificationStandIn*>(data);
    if (g_strcmp0(method, "Notify") == 0) {
      const gchar *app, *icon, *title, *body;
      guint32 replaces;
      // &s borrows strings that are valid only during this call; they are copied into the
      // std::string fields by push_back. The array, dictionary and timeout are skipped by passing
      // nullptr.
      g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &title, &body,
                    nullptr, nullptr, nullptr);
      std::uint32_t id;
      {
        std::lock_guard lock(self->m_mutex);
        // Ids come from m_next_id and rise by one per Notify, so each notification gets a distinct
        // id.
        id = self->m_next_id++;
        self->m_shown.push_back({app, icon, title, body, id});
        self->m_changed.notify_all();
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else {
      guint32 id;
      g_variant_get(parameters, "(u)", &id);
      {
        std::lock_guard lock(self->m_mutex);
        self->m_close_requests.push_back(id);
      }
      // The id is recorded, then the closed signal is sent, and only then does the caller get its
      // empty reply.
      self->emit_closed(id, 3);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  GMainContext* m_context;
  GMainLoop* m_loop = nullptr;
  GDBusConnection* m_bus = nullptr;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_ready = false;
  std::string m_failure;
  // The first id handed out is 7, the next 8.
  std::uint32_t m_next_id = 7;
  std::vector<Shown> m_shown;
  std::vector<std::uint32_t> m_close_requests;
};

}  // namespace orvanel::testing
