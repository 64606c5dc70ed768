// The built-in "menu" command group: menus built from a page's description,
// shown as a window's menu bar or as a context menu. Every menu and item is a
// resource ("plugin:resources|close" releases it, and it goes with the
// document that made it). The model changes and activations happen on the
// main thread; commands that may load icons ("new", "append", "prepend",
// "insert", "set_icon") wait for them on the worker pool. The toolkit part is
// a MenuBackend.
//
// Arguments (docs/page-interface.md, section "Menus", has the full shapes):
//  - "new": a description {"kind", "id"?, "text"?, "enabled"?, "checked"?,
//    "accelerator"?, "icon"?, "item"?, "items"?}; answers {"rid", "id", "kind"};
//  - "append", "prepend": {"rid", "items"}; "insert": {"rid", "items", "position"};
//    items are descriptions or ids of open items;
//  - "remove": {"rid", "item"}; "remove_at": {"rid", "position"};
//  - "items": {"rid"}; "get": {"rid", "id"};
//  - "text", "is_enabled", "is_checked": {"rid"}; "set_text": {"rid", "text"};
//    "set_enabled": {"rid", "enabled"}; "set_checked": {"rid", "checked"};
//    "set_accelerator": {"rid", "accelerator"}; "set_icon": {"rid", "icon"};
//  - "popup": {"rid", "window"?, "at"? {"x", "y"}};
//  - "set_as_window_menu", "set_as_app_menu": {"rid"?, "window"?};
//  - "create_default": {}.
// An activated item reaches the pages as the event kMenuEvent with
// {"id", "rid"} (and "checked" for a check item).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/invoke.h"
#include "framework/plugin.h"
#include "framework/plugins/menu_model.h"
#include "framework/plugins/plugin_commands.h"

namespace orvanel::framework::plugins {

inline constexpr std::string_view kMenuEvent = "menu://item-activated";
inline constexpr std::string_view kDefaultWindow = "main";

// Loads an icon value a page gave (an image id, a path or bytes) for the
// calling page, answering once, on the main thread.
using IconLoader =
    std::function<void(const Invoke& call, const Json& icon,
                       std::function<void(Result<std::shared_ptr<const RgbaImage>>)> done)>;

// Loads every value in order; `done` gets the images or the first error.
void load_icons(const IconLoader& loader, const Invoke& call, std::vector<Json> icons,
                std::function<void(Result<std::vector<std::shared_ptr<const RgbaImage>>>)> done);

// The call's optional "icon" argument as the list of icons to load: empty or
// one value.
Result<std::vector<Json>> optional_icon_arg(const Invoke& call);

// For pool handlers of the menu and tray commands: on the main thread,
// `check` first (when given), then the icons load, then `finish` changes the
// model with them. Answers what failed or what `finish` answered.
CommandResult on_main_with_icons(
    const Invoke& call, const MainPoster& post_to_main, const IconLoader& loader,
    std::vector<Json> icons, std::function<Result<void>()> check,
    std::function<Result<Json>(const std::vector<std::shared_ptr<const RgbaImage>>&)> finish);

struct PopupPosition {
  double x = 0;
  double y = 0;
};

class MenuBackend {
 public:
  virtual ~MenuBackend() = default;

  // How the backend reports a page-defined item the user activated.
  virtual void on_activate(std::function<void(std::uint32_t rid)> handler) = 0;
  // Shows `menu` as the window's menu bar; nothing removes the bar.
  virtual Result<void> set_window_menu(std::string_view window,
                                       std::optional<std::uint32_t> menu) = 0;
  // Pops the menu up at a point of the window's content (logical pixels),
  // at the pointer when `at` is absent.
  virtual Result<void> popup(std::string_view window, std::uint32_t menu,
                             std::optional<PopupPosition> at) = 0;
  // The model changed at `rid`: refresh whatever shows it.
  virtual void refresh(std::uint32_t rid) = 0;
};

struct MenuPluginParts {
  std::shared_ptr<MenuModel> model;
  std::shared_ptr<MenuBackend> backend;
  IconLoader icons;
};

std::unique_ptr<Plugin> make_menu_plugin(MenuPluginParts parts);

// The menu "create_default" builds: an application submenu (about, quit), an
// edit submenu (undo, redo, cut, copy, paste, select all) and a window
// submenu (minimise, maximise, full screen, close window).
Json default_menu_description(std::string_view app_name);

}  // namespace orvanel::framework::plugins
