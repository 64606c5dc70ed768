/*
 * Builds GTK menus from the shared MenuModel. fill walks a node's children under a widget budget
 * and depth limit, and build_item makes each widget, recursing into submenus. Activation goes
 * through an ItemTarget back into activate(), which runs predefined actions on the window or
 * forwards the id to the m_activate handler. set_window_menu records a window's bar in m_bars and
 * installs a key handler that answer_key serves. refresh defers rebuild_bars to idle, which
 * redraws every recorded bar. popup keeps a single context menu alive in m_popup.
 */
#include "framework/gtk/gtk_menu.h"

#include <set>
#include <utility>

#include "framework/gtk/gtk_shortcuts.h"
#include "framework/gtk/webview_host.h"
#include "framework/gtk/window_registry.h"

namespace orvanel::framework::gtk {
namespace {

using plugins::MenuKind;
using plugins::MenuNode;

constexpr int kIconSize = 16;

// One per activatable item, created on connect and freed by free_target when the handler goes away
// with the widget; the window label routes predefined actions.
struct ItemTarget {
  GtkMenuBackend* backend;
  std::uint32_t rid;
  std::string window;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* target = static_cast<ItemTarget*>(data);
  target->backend->activate(target->rid, target->window);
}

void free_target(gpointer data, GClosure*) { delete static_cast<ItemTarget*>(data); }

// Sets `error` only when the window is missing; callers return it on null.
WebviewHost* host_or_error(std::string_view window, Result<void>& error) {
  WebviewHost* host = find_window(window);
  if (!host) error = make_error("no open window \"" + std::string(window) + "\"");
  return host;
}

// Treats the bytes as RGBA with stride width × 4 and scales them to 16×16 whatever their aspect;
// the pixbuf keeps its own reference to the bytes.
GtkWidget* icon_image(const plugins::RgbaImage& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* full = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                              int(image.height), int(image.width * 4));
  g_bytes_unref(bytes);
  GdkPixbuf* small = gdk_pixbuf_scale_simple(full, kIconSize, kIconSize, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  GtkWidget* widget = gtk_image_new_from_pixbuf(small);
  g_object_unref(small);
  return widget;
}

// Only displays the shortcut; matching a key press is answer_key's job.
void show_accelerator(GtkWidget* label, const MenuNode& node) {
  if (!node.accelerator || !GTK_IS_ACCEL_LABEL(label)) return;
  auto accelerator = plugins::parse_accelerator(*node.accelerator);
  guint key = 0;
  GdkModifierType modifiers{};
  if (accelerator && accelerator_key(*accelerator, key, modifiers))
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
}

}  // namespace

GtkMenuBackend::GtkMenuBackend(std::shared_ptr<plugins::MenuModel> model)
    : m_model(std::move(model)) {}

GtkMenuBackend::~GtkMenuBackend() {
  // A queued rebuild would otherwise call into this destroyed object.
  if (m_rebuild_source) g_source_remove(m_rebuild_source);
  if (m_popup) gtk_widget_destroy(m_popup);
}

void GtkMenuBackend::activate(std::uint32_t rid, const std::string& window) {
  const MenuNode* node = m_model->node(rid);
  // Missing or disabled nodes do nothing, so a stale item or shortcut is ignored.
  if (!node || !node->enabled) return;
  // Predefined items act on the window directly and are never reported to the activate handler.
  if (node->kind == MenuKind::predefined) {
    if (WebviewHost* host = find_window(window)) run_window_action(*host, node->action);
    return;
  }
  if (m_activate) m_activate(rid);
}

GtkWidget* GtkMenuBackend::build_item(std::uint32_t rid, const std::string& window,
                                      std::size_t depth) {
  const MenuNode* node = m_model->node(rid);
  if (!node) return nullptr;
  GtkWidget* item = nullptr;
  switch (node->kind) {
    case MenuKind::menu:
      // A null result makes fill append nothing.
      return nullptr;  // a menu is never an item
    case MenuKind::predefined:
      // Separators return before sensitivity and the activate handler are set.
      if (node->action == plugins::Predefined::separator) return gtk_separator_menu_item_new();
      item = gtk_menu_item_new_with_label(node->text.c_str());
      break;
    case MenuKind::check:
      item = gtk_check_menu_item_new_with_label(node->text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
      break;
    // Built by hand so an image can sit beside an accelerator label bound to this item.
    case MenuKind::icon: {
      item = gtk_menu_item_new();
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      // Icons without pixels or with a zero side are left out.
      if (node->icon && node->icon->width && node->icon->height)
        gtk_box_pack_start(GTK_BOX(box), icon_image(*node->icon), FALSE, FALSE, 0);
      GtkWidget* label = gtk_accel_label_new(node->text.c_str());
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
      gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(item), box);
      show_accelerator(label, *node);
      break;
    }
    case MenuKind::item:
    case MenuKind::submenu:
      item = gtk_menu_item_new_with_label(node->text.c_str());
      break;
  }
  gtk_widget_set_sensitive(item, node->enabled);
  // Submenu items get no activate handler; their children are built one level deeper.
  if (node->kind == MenuKind::submenu) {
    GtkWidget* submenu = gtk_menu_new();
    fill(GTK_MENU_SHELL(submenu), rid, window, depth + 1);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    return item;
  }
  // For these kinds, the item's child is the accel label that gtk_menu_item_new_with_label made;
  // icon items did this above.
  if (node->kind != MenuKind::icon) show_accelerator(gtk_bin_get_child(GTK_BIN(item)), *node);
  g_signal_connect_data(item, "activate", G_CALLBACK(&on_item_activate),
                        new ItemTarget{this, rid, window}, &free_target, GConnectFlags(0));
  return item;
}

void GtkMenuBackend::fill(GtkMenuShell* shell, std::uint32_t menu, const std::string& window,
                          std::size_t depth) {
  const MenuNode* node = m_model->node(menu);
  // Depth starts at 1, so a submenu whose fill would run at kMaxMenuDepth + 2 stays empty.
  if (!node || depth > plugins::kMaxMenuDepth + 1) return;
  // Reset only at the top level, so every nested submenu draws from the same budget.
  if (depth == 1) m_widget_budget = plugins::kMaxMenuNodes;
  // A shared submenu is drawn once per place it appears: the budget keeps a
  // page's menu graph from turning into countless widgets.
  for (auto child : node->children) {
    if (m_widget_budget == 0) return;
    // Every child costs one, including menus that build_item skips.
    --m_widget_budget;
    if (GtkWidget* item = build_item(child, window, depth)) gtk_menu_shell_append(shell, item);
  }
}

GtkWidget* GtkMenuBackend::build_menu(std::uint32_t menu, const std::string& window) {
  GtkWidget* widget = gtk_menu_new();
  fill(GTK_MENU_SHELL(widget), menu, window, 1);
  gtk_widget_show_all(widget);
  return widget;
}

bool GtkMenuBackend::answer_key(const std::string& window, const GdkEventKey& event) {
  auto bar = m_bars.find(window);
  if (bar == m_bars.end()) return false;
  // Depth first over enabled items, each once; a disabled submenu hides its items.
  std::set<std::uint32_t> seen;
  std::vector<std::pair<std::uint32_t, std::size_t>> stack{{bar->second, 0}};
  while (!stack.empty()) {
    auto [rid, depth] = stack.back();
    stack.pop_back();
    if (!seen.insert(rid).second) continue;
    const MenuNode* node = m_model->node(rid);
    if (!node || !node->enabled || depth > plugins::kMaxMenuDepth + 1) continue;
    // Only leaves can match; an accelerator on a submenu is ignored.
    if (node->accelerator && !node->has_children()) {
      auto accelerator = plugins::parse_accelerator(*node->accelerator);
      if (accelerator && accelerator_matches(*accelerator, event)) {
        activate(rid, window);
        return true;
      }
    }
    // Pushed in reverse, so children pop in menu order and the first match in menu order wins.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
      stack.emplace_back(*it, depth + 1);
  }
  return false;
}

Result<void> GtkMenuBackend::set_window_menu(std::string_view window,
                                             std::optional<std::uint32_t> menu) {
  Result<void> error;
  WebviewHost* host = host_or_error(window, error);
  if (!host) return error;
  std::string label(window);
  if (!menu) {
    // Removing a bar also forgets it and drops the key handler, so its shortcuts stop answering.
    m_bars.erase(label);
    host->set_menu_bar(nullptr);
    set_menu_key_handler(host->window(), nullptr);
    return {};
  }
  // Replaces any menu the window had before.
  m_bars[label] = *menu;
  GtkWidget* bar = gtk_menu_bar_new();
  fill(GTK_MENU_SHELL(bar), *menu, label, 1);
  host->set_menu_bar(bar);
  set_menu_key_handler(
      host->window(), [this, label](const GdkEventKey& event) { return answer_key(label, event); });
  return {};
}

Result<void> GtkMenuBackend::popup(std::string_view window, std::uint32_t menu,
                                   std::optional<plugins::PopupPosition> at) {
  Result<void> error;
  WebviewHost* host = host_or_error(window, error);
  if (!host) return error;
  GtkWidget* view = GTK_WIDGET(host->webview());
  GdkWindow* surface = gtk_widget_get_window(view);
  if (!surface || !gtk_widget_get_mapped(view)) return make_error("the window is not shown");
  // Only one context menu exists at a time; showing another destroys the previous one.
  if (m_popup) gtk_widget_destroy(m_popup);
  m_popup = build_menu(menu, std::string(window));
  // Sinks the floating reference, so m_popup owns the menu until the next popup or the destructor.
  g_object_ref_sink(m_popup);
  gtk_menu_attach_to_widget(GTK_MENU(m_popup), view, nullptr);
  if (!at) {
    gtk_menu_popup_at_pointer(GTK_MENU(m_popup), nullptr);
    return {};
  }
  // The point is in the webview's content; the widget may draw on its
  // parent's surface.
  GtkAllocation allocation;
  gtk_widget_get_allocation(view, &allocation);
  int x = int(at->x), y = int(at->y);
  // Without its own GdkWindow, the webview's allocation is relative to the parent's surface.
  // Content point (10, 5) in a webview allocated at (0, 30) becomes (10, 35).
  if (!gtk_widget_get_has_window(view)) {
    x += allocation.x;
    y += allocation.y;
  }
  // A 1×1 rect with both gravities north-west puts the menu's top-left corner on the point.
  GdkRectangle rect{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(m_popup), surface, &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
  return {};
}

void GtkMenuBackend::rebuild_bars() {
  // Cleared first so a refresh made during the rebuild can queue another.
  m_rebuild_source = 0;
  // Iterates a copy because set_window_menu and erase change m_bars inside the loop.
  std::map<std::string, std::uint32_t, std::less<>> bars = m_bars;
  for (const auto& [window, menu] : bars) {
    // The bar's menu left the model: removing it also drops the window's key handler.
    if (!m_model->node(menu)) {
      (void)set_window_menu(window, std::nullopt);
      continue;
    }
    WebviewHost* host = find_window(window);
    if (!host) {
      m_bars.erase(window);
      continue;
    }
    // The key handler stays, since answer_key reads the current menu from m_bars by label.
    GtkWidget* bar = gtk_menu_bar_new();
    fill(GTK_MENU_SHELL(bar), menu, window, 1);
    host->set_menu_bar(bar);
  }
}

// The rid is not used: any change redraws every recorded bar, while an open popup is left as it
// is.
void GtkMenuBackend::refresh(std::uint32_t) {
  // Never rebuild inside a menu's own signal: once the loop is idle.
  if (m_rebuild_source) return;
  m_rebuild_source = g_idle_add(
      [](gpointer self) -> gboolean {
        static_cast<GtkMenuBackend*>(self)->rebuild_bars();
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace orvanel::framework::gtk
