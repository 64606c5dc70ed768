// The records of the application context that the framework runs from. They
// are filled once on the context thread and never changed afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/asset_provider.h"
#include "framework/json.h"

namespace orvanel::framework {

namespace acl {
// Only declared here; GeneratedContext holds the tables through a shared_ptr to const, so every
// holder shares the one set and reads it through a const view.
struct PermissionTables;
}

// The defaulted == compares all five fields, build metadata included, so 1.2.3+a and 1.2.3+b are
// unequal although their numbers match.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;     // empty when absent
  std::string build_metadata;  // empty when absent

  bool operator==(const SemVer&) const = default;
};

// Application::run goes through these in order, skips any entry whose create is false and opens a
// window for each of the rest; the first one opened is the one a later start of the client brings
// forward.
struct WindowSettings {
  std::string label;
  bool create = true;
  std::string start_page;  // a path into the embedded assets
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  // Used when the page gives no size: 800 by 600.
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool prevent_overflow = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false, always_on_top = false, visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<std::string> theme;
  std::string title_bar_style = "Visible";
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<std::string> background_color;
  std::optional<std::string> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
};

// The enum has the single value plain, so ShellSecuritySettings::pattern and
// GeneratedContext::pattern can hold nothing else.
enum class BridgePattern { plain };

struct ShellSecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  // Whether the scheme may add nonces and digests to script-src and style-src.
  bool allow_csp_modification = true;
  std::optional<std::map<std::string, std::string>> headers;  // custom response headers
  // Each entry names a capability by its identifier and does not hold its contents.
  std::vector<std::string> capabilities;                      // references by identifier
  BridgePattern pattern = BridgePattern::plain;
};

struct BuildSettings {
  std::optional<std::string> dev_url;  // parsed and checked at start-up
  std::optional<std::string> frontend_dist;
};

struct DmgSettings {
  std::uint32_t window_width = 660, window_height = 400;
  std::uint32_t app_x = 180, app_y = 170;
  std::uint32_t applications_x = 480, applications_y = 170;
};

struct BundleSettings {
  std::vector<std::string> icons;
  std::string minimum_macos_version;
  std::string minimum_ios_version;
  std::uint32_t minimum_android_sdk = 0;
  DmgSettings dmg;
};

// Plugin name to its JSON settings.
using PluginSettings = std::unordered_map<std::string, nlohmann::json>;

struct AppSettings {
  std::vector<WindowSettings> windows;
  ShellSecuritySettings security;
  bool tray_icon = false;
  bool with_global_bridge = false;
  bool macos_private_api = false;
};

// When product_name is present, name_the_program sets it as the GTK program class; when it is
// absent the class is left alone.
struct Config {
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  AppSettings app;
  BuildSettings build;
  BundleSettings bundle;
  PluginSettings plugins;
};

// authors, description and package_name are string_views: they borrow characters owned elsewhere,
// which must outlive this record. A non-empty package_name becomes the GTK program name.
struct ProductIdentity {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// Only the span and the two sizes are stored; the pixels themselves are never copied into the
// icon.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;  // borrowed static pixels, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The asset provider is held by unique_ptr, so the context can be moved but not copied; the
// permission tables are shared with any other holder.
struct GeneratedContext {
  Config config;
  std::unique_ptr<AssetProvider> assets;
  WindowIcon default_window_icon;
  ProductIdentity package;
  BridgePattern pattern = BridgePattern::plain;
  std::shared_ptr<const acl::PermissionTables> permissions;
  std::vector<std::string> plugin_global_scripts;
};

}  // namespace orvanel::framework
