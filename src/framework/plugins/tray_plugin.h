// The built-in "tray" command group: icons in the desktop's status area, each
// a resource with the page's id, an icon, tooltip, title and an optional
// menu of the "menu" group. The icons change on the main thread; "new" and
// "set_icon", which may load a picture, wait for it on the worker pool. The
// toolkit part is a TrayBackend.
//
// Arguments (docs/page-interface.md, section "Tray", has the full shapes):
//  - "new": {"id"?, "icon"?, "tooltip"?, "title"?, "menu"?, "visible"?,
//    "showMenuOnLeftClick"?, "iconAsTemplate"?, "tempDirPath"?}; answers {"rid", "id"};
//  - "get_by_id", "remove_by_id": {"id"};
//  - "set_icon" {"rid", "icon"}, "set_menu" {"rid", "menu"}, "set_tooltip"
//    {"rid", "tooltip"}, "set_title" {"rid", "title"}, "set_visible" {"rid",
//    "visible"}, "set_show_menu_on_left_click" {"rid", "show"},
//    "set_icon_as_template" {"rid", "asTemplate"}, "set_temp_dir_path" {"rid", "path"}.
// Clicks reach the pages as the event kTrayEvent with {"id", "rid", "type",
// "button"?, "x"?, "y"?, "delta"?, "orientation"?}; items of its menu as menu events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/plugin.h"
#include "framework/plugins/menu_plugin.h"

namespace orvanel::framework::plugins {

inline constexpr std::string_view kTrayEvent = "tray://event";
inline constexpr std::size_t kMaxTrayIcons = 64;

struct TrayState {
  std::string id;
  std::shared_ptr<const RgbaImage> icon;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  std::optional<std::uint32_t> menu;
  bool visible = true;
  bool menu_on_left_click = true;
  bool icon_as_template = false;
  std::optional<std::string> temp_dir_path;
};

class TrayBackend {
 public:
  virtual ~TrayBackend() = default;

  // Shows the icon; fails with a message when the desktop has no tray service.
  virtual Result<void> create(std::uint32_t rid, const TrayState& state) = 0;
  virtual void update(std::uint32_t rid, const TrayState& state) = 0;
  virtual void remove(std::uint32_t rid) = 0;
  // How the backend reports what the user did with an icon: the payload's
  // "type" and details, without "id" and "rid".
  virtual void on_event(std::function<void(std::uint32_t rid, Json details)> handler) = 0;
};

struct TrayPluginParts {
  std::shared_ptr<MenuModel> menus;
  std::shared_ptr<TrayBackend> backend;
  IconLoader icons;
  std::function<std::uint32_t()> next_id;
};

std::unique_ptr<Plugin> make_tray_plugin(TrayPluginParts parts);

}  // namespace orvanel::framework::plugins
