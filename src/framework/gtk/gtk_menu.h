// Menus of the "menu" group drawn with GTK: a window's menu bar above its
// webview and context menus popped up over it, built afresh from the model
// whenever it changes (once per main-loop turn). The menu bar's
// accelerators are answered through the window's shortcut handling, after
// the page has declined the key. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "framework/gtk/webkit_compat.h"
#include "framework/plugins/menu_plugin.h"

namespace orvanel::framework::gtk {

class GtkMenuBackend final : public plugins::MenuBackend {
 public:
  explicit GtkMenuBackend(std::shared_ptr<plugins::MenuModel> model);
  ~GtkMenuBackend() override;

  void on_activate(std::function<void(std::uint32_t)> handler) override {
    m_activate = std::move(handler);
  }
  Result<void> set_window_menu(std::string_view window, std::optional<std::uint32_t> menu) override;
  Result<void> popup(std::string_view window, std::uint32_t menu,
                     std::optional<plugins::PopupPosition> at) override;
  void refresh(std::uint32_t rid) override;

  // A GTK menu of the model's `menu` for another owner (a tray icon), its
  // predefined items acting on `window`. Floating; the caller sinks it.
  GtkWidget* build_menu(std::uint32_t menu, const std::string& window);
  // Runs an item as if the user chose it in `window`.
  void activate(std::uint32_t rid, const std::string& window);

 private:
  GtkWidget* build_item(std::uint32_t rid, const std::string& window, std::size_t depth);
  void fill(GtkMenuShell* shell, std::uint32_t menu, const std::string& window, std::size_t depth);
  void rebuild_bars();
  bool answer_key(const std::string& window, const GdkEventKey& event);

  std::shared_ptr<plugins::MenuModel> m_model;
  std::function<void(std::uint32_t)> m_activate;
  std::map<std::string, std::uint32_t, std::less<>> m_bars;  // window label to menu
  GtkWidget* m_popup = nullptr;
  guint m_rebuild_source = 0;
  std::size_t m_widget_budget = 0;  // items a menu being built may still draw
};

}  // namespace orvanel::framework::gtk
