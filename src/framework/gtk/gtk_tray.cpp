/*
 * Exports each tray icon as a D-Bus object on a connection of its own and turns the desktop's
 * calls on it into events. create opens the connection, checks that a watcher owns its name,
 * registers the object, takes a bus name built from the process id and rid, and registers that
 * name with the watcher; if any step fails, the connection is closed again. The desktop reads the
 * icon through on_get_property, which serves the Item's stored TrayState, and update emits the
 * New* signals that make it read again. on_method reports clicks and scrolls to the on_event
 * handler and pops up the item's GTK menu.
 */
#include "framework/gtk/gtk_tray.h"

#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "framework/gtk/webview_host.h"
#include "framework/gtk/window_registry.h"

namespace orvanel::framework::gtk {
namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
// Each synchronous bus call below blocks the calling thread for up to this many milliseconds.
constexpr int kCallTimeoutMs = 3000;

// Introspection data for the single interface the item object serves; on_get_property and
// on_method answer what it lists.
constexpr char kItemXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface() {
  // Parsed once, on first use, and kept for the life of the process; the XML holds a single
  // interface.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node->interfaces[0];
}

// Pixels as the protocol carries them: ARGB32 in network byte order.
GVariant* pixmaps(const std::shared_ptr<const plugins::RgbaImage>& image) {
  // Each RGBA pixel is reordered to A, R, G, B: a pixel of bytes 10, 20, 30, 255 becomes 255, 10,
  // 20, 30. A missing or zero-sized image yields an empty array. The byte buffer is handed to the
  // variant, which frees it with g_free.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (image && image->width && image->height) {
    // The width is widened to size_t before it is multiplied, so the pixel count is computed in
    // size_t.
    std::size_t count = std::size_t(image->width) * image->height;
    auto* argb = static_cast<guint8*>(g_malloc(count * 4));
    for (std::size_t i = 0; i < count; ++i) {
      argb[i * 4] = image->rgba[i * 4 + 3];
      argb[i * 4 + 1] = image->rgba[i * 4];
      argb[i * 4 + 2] = image->rgba[i * 4 + 1];
      argb[i * 4 + 3] = image->rgba[i * 4 + 2];
    }
    GVariant* bytes =
        g_variant_new_from_data(G_VARIANT_TYPE("ay"), argb, count * 4, TRUE, g_free, argb);
    g_variant_builder_add(&builder, "(ii@ay)", int(image->width), int(image->height), bytes);
  }
  return g_variant_builder_end(&builder);
}

// The session bus as GIO finds it, but never started on demand: a tray
// icon is no reason to leave a bus daemon behind.
std::optional<std::string> session_bus_address() {
  // A non-empty DBUS_SESSION_BUS_ADDRESS wins. Otherwise the bus socket in the user runtime
  // directory is used when it exists, with its path escaped for a D-Bus address. With neither, the
  // result is empty and create reports kNoTrayService.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return std::string(address);
  gchar* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
  std::optional<std::string> found;
  if (g_file_test(socket, G_FILE_TEST_EXISTS)) {
    gchar* escaped = g_dbus_address_escape_value(socket);
    found = std::string("unix:path=") + escaped;
    g_free(escaped);
  }
  g_free(socket);
  return found;
}

class GtkTrayBackend final : public plugins::TrayBackend {
 public:
  // The menu backend builds the popup menus shown from the icon.
  explicit GtkTrayBackend(std::shared_ptr<GtkMenuBackend> menus) : m_menus(std::move(menus)) {}
  // Removes every icon, closing each one's connection.
  ~GtkTrayBackend() override {
    while (!m_items.empty()) remove(m_items.begin()->first);
  }

  void on_event(std::function<void(std::uint32_t, Json)> handler) override {
    m_event = std::move(handler);
  }

  Result<void> create(std::uint32_t rid, const plugins::TrayState& state) override {
    GError* error = nullptr;
    auto address = session_bus_address();
    if (!address) return make_error(std::string(kNoTrayService));
    // A connection of its own: closing it is how the icon leaves.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // The GError is dropped: any failure to connect is reported as no tray service.
    if (!bus) {
      g_error_free(error);
      return make_error(std::string(kNoTrayService));
    }
    auto item = std::make_unique<Item>();
    item->backend = this;
    item->rid = rid;
    item->state = state;
    item->bus = bus;
    // Checked before anything is registered, so a desktop without a watcher costs only the
    // connection.
    if (!watcher_present(bus)) {
      close_bus(*item);
      return make_error(std::string(kNoTrayService));
    }
    static const GDBusInterfaceVTable vtable = {&on_method, &on_get_property, nullptr, {}};
    // The Item is the object's user data: the property and method handlers reach its state through
    // it.
    item->object_id = g_dbus_connection_register_object(bus, kItemPath, item_interface(), &vtable,
                                                        item.get(), nullptr, &error);
    // Unique per process and icon: process 4242 creating rid 7 asks for
    // org.kde.StatusNotifierItem-4242-7.
    item->name =
        "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(rid);
    // A registration failure keeps its GError message. Otherwise the name is requested, and only a
    // name that was obtained is registered with the watcher.
    Result<void> ready =
        item->object_id ? request_name(bus, item->name) : make_error(error->message);
    if (error) g_error_free(error);
    if (ready) ready = register_with_watcher(bus, item->name);
    // close_bus unregisters the object if it was registered and closes the connection; the Item is
    // then freed when the function returns.
    if (!ready) {
      close_bus(*item);
      return ready;
    }
    // The Item is stored only once every step has succeeded; moving the unique_ptr keeps the Item
    // at the address given to the object registration.
    m_items.emplace(rid, std::move(item));
    return {};
  }

  // Of the New* signals, only NewStatus carries a value; for the rest the desktop reads the
  // changed properties back through on_get_property, which by then sees the new state. An unknown
  // rid is ignored, as in remove.
  void update(std::uint32_t rid, const plugins::TrayState& state) override {
    auto found = m_items.find(rid);
    if (found == m_items.end()) return;
    Item& item = *found->second;
    // The old state is kept only to compare each field with the new one.
    plugins::TrayState before = std::move(item.state);
    item.state = state;
    if (before.title != state.title) emit(item, "NewTitle", nullptr);
    if (before.icon != state.icon) emit(item, "NewIcon", nullptr);
    // NewToolTip is sent when either the tooltip or the title changed.
    if (before.tooltip != state.tooltip || before.title != state.title)
      emit(item, "NewToolTip", nullptr);
    if (before.visible != state.visible)
      emit(item, "NewStatus", g_variant_new("(s)", status(state)));
  }

  void remove(std::uint32_t rid) override {
    auto found = m_items.find(rid);
    if (found == m_items.end()) return;
    close_bus(*found->second);
    m_items.erase(found);
  }

 private:
  struct Item {
    GtkTrayBackend* backend = nullptr;
    std::uint32_t rid = 0;
    plugins::TrayState state;
    GDBusConnection* bus = nullptr;
    guint object_id = 0;
    std::string name;
    GtkWidget* menu = nullptr;
  };

  static const char* status(const plugins::TrayState& state) {
    // A visible icon reports Active and a hidden one Passive.
    return state.visible ? "Active" : "Passive";
  }

  static bool watcher_present(GDBusConnection* bus) {
    // Asks the bus daemon whether any connection owns the watcher's name; a failed or timed-out
    // call counts as no watcher.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (!reply) return false;
    gboolean present = FALSE;
    g_variant_get(reply, "(b)", &present);
    g_variant_unref(reply);
    return present;
  }

  static Result<void> request_name(GDBusConnection* bus, const std::string& name) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) {
      std::string message = "cannot show the tray icon: " + std::string(error->message);
      g_error_free(error);
      return make_error(message);
    }
    guint answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    // RequestName answers 1 when this connection became the primary owner; with queueing refused,
    // any other answer means the name was not obtained.
    if (answer != 1) return make_error("cannot show the tray icon: its bus name is taken");
    return {};
  }

  static Result<void> register_with_watcher(GDBusConnection* bus, const std::string& name) {
    GError* error = nullptr;
    // The reply has nothing to read; a D-Bus error from the watcher becomes the message.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
        nullptr, &error);
    if (!reply) {
      std::string message = "the tray service refused the icon: " + std::string(error->message);
      g_error_free(error);
      return make_error(message);
    }
    g_variant_unref(reply);
    return {};
  }

  // Works on a partly built item: the menu and the object are undone only when present. Closing
  // the connection drops its bus name.
  static void close_bus(Item& item) {
    if (item.menu) {
      gtk_widget_destroy(item.menu);
      // Drops the reference taken by g_object_ref_sink in show_menu.
      g_object_unref(item.menu);
      item.menu = nullptr;
    }
    if (item.object_id) g_dbus_connection_unregister_object(item.bus, item.object_id);
    item.object_id = 0;
    g_dbus_connection_close_sync(item.bus, nullptr, nullptr);
    g_object_unref(item.bus);
    item.bus = nullptr;
  }

  static void emit(Item& item, const char* signal, GVariant* parameters) {
    // A null destination broadcasts the signal from the item's path to any listener.
    g_dbus_connection_emit_signal(item.bus, nullptr, kItemPath, kItemInterface, signal, parameters,
                                  nullptr);
  }

  // Answers each property from the Item's current state; pixmap properties other than the icon are
  // empty arrays.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError**, gpointer data) {
    const plugins::TrayState& state = static_cast<Item*>(data)->state;
    std::string_view name(property);
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(state.id.c_str());
    if (name == "Title") return g_variant_new_string(state.title.value_or("").c_str());
    if (name == "Status") return g_variant_new_string(status(state));
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return pixmaps(state.icon);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmaps(nullptr);
    if (name == "ToolTip") {
      // The tooltip structure is icon name, icon pixmaps, title and text; the TrayState tooltip
      // goes into the title slot, and a missing tooltip gives an empty string.
      return g_variant_new("(s@a(iiay)ss)", "", pixmaps(nullptr),
                           state.tooltip.value_or("").c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    // The path names no object on this connection; the menu the icon offers is the GTK popup from
    // on_method.
    if (name == "Menu") return g_variant_new_object_path("/NO_DBUSMENU");
    return g_variant_new_string("");  // the icon, overlay and movie names
  }

  // Scroll arrives as a delta and an orientation. Activate, ContextMenu and SecondaryActivate
  // arrive as x and y and are reported as clicks of the left, right and middle button.
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* item = static_cast<Item*>(data);
    std::string_view name(method);
    Json details;
    bool show_menu = false;
    if (name == "Scroll") {
      gint delta = 0;
      const gchar* orientation = nullptr;
      g_variant_get(parameters, "(i&s)", &delta, &orientation);
      details = Json{{"type", "scroll"}, {"delta", delta}, {"orientation", orientation}};
    } else {
      gint x = 0, y = 0;
      g_variant_get(parameters, "(ii)", &x, &y);
      const char* button = name == "Activate" ? "left" : name == "ContextMenu" ? "right" : "middle";
      details = Json{{"type", "click"}, {"button", button}, {"x", x}, {"y", y}};
      // The menu opens for ContextMenu, and for Activate only when the state asks for a menu on
      // left click.
      show_menu = name == "ContextMenu" || (name == "Activate" && item->state.menu_on_left_click);
    }
    // The call is answered before the menu or the listener runs, so the desktop is not kept
    // waiting on them.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The icon may be removed by a listener of the event: nothing of the
    // item is used after it.
    GtkTrayBackend* backend = item->backend;
    std::uint32_t rid = item->rid;
    // No menu is shown when the state has none.
    if (show_menu && item->state.menu) backend->show_menu(*item);
    if (backend->m_event) backend->m_event(rid, std::move(details));
  }

  // A menu still open from an earlier click is destroyed before the new one is built, so each item
  // holds at most one popup.
  void show_menu(Item& item) {
    if (item.menu) {
      gtk_widget_destroy(item.menu);
      g_object_unref(item.menu);
    }
    // Predefined items act on the first window.
    const auto& windows = all_windows();
    // With no window open the label is empty.
    std::string window = windows.empty() ? std::string() : windows.front()->label();
    item.menu = m_menus->build_menu(*item.state.menu, window);
    // Takes ownership of the newly built widget; close_bus and the next show_menu release it.
    g_object_ref_sink(item.menu);
    gtk_menu_popup_at_pointer(GTK_MENU(item.menu), nullptr);
  }

  std::shared_ptr<GtkMenuBackend> m_menus;
  std::function<void(std::uint32_t, Json)> m_event;
  // Keyed by rid; each Item owns its connection until remove or the destructor closes it.
  std::map<std::uint32_t, std::unique_ptr<Item>> m_items;
};

}  // namespace

std::shared_ptr<plugins::TrayBackend> make_gtk_tray_backend(std::shared_ptr<GtkMenuBackend> menus) {
  return std::make_shared<GtkTrayBackend>(std::move(menus));
}

}  // namespace orvanel::framework::gtk
