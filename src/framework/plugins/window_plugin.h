// The built-in "window" command group: what a page may ask about the open
// windows (title, sizes and positions, scale factor, states, theme), the
// monitors and the cursor, and "internal_toggle_maximize". The window backend
// answers the questions; this part reads the arguments and shapes the replies.
//
// A command acts on the window named by the optional argument "label", or on
// the caller's own window. Sizes and positions are answered in both forms:
// {"physical": {...}, "logical": {...}}, physical = logical x scale factor,
// rounded. The names of the window events pages may listen to live here too,
// with the shapes of their payloads, so that every backend emits the same.
//
// Main thread; every command answers at once. Failures: bad arguments, a
// window that is not open.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "framework/plugin.h"
#include "framework/result.h"

namespace orvanel::framework::plugins {

// In logical pixels (what the toolkit positions windows by).
struct LogicalRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct WindowFacts {
  std::string title;
  double scale_factor = 1;
  LogicalRect inner;  // the content area, on the desktop
  LogicalRect outer;  // with the frame the window manager adds
  bool always_on_top = false;
  bool closable = true;
  bool decorated = true;
  bool enabled = true;
  bool focused = false;
  bool fullscreen = false;
  bool maximizable = true;
  bool maximized = false;
  bool minimizable = true;
  bool minimized = false;
  bool resizable = true;
  bool visible = false;
};

struct MonitorFacts {
  std::string name;
  double scale_factor = 1;
  LogicalRect area;
  LogicalRect work_area;  // without panels and docks
};

struct CursorFacts {
  double x = 0, y = 0;      // logical, on the desktop
  double scale_factor = 1;  // of the monitor under the cursor
};

enum class Theme { light, dark };

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  // Open windows by label, in creation order.
  virtual std::vector<std::string> window_labels() const = 0;
  virtual std::optional<WindowFacts> window(std::string_view label) const = 0;
  virtual std::vector<MonitorFacts> monitors() const = 0;
  virtual std::optional<MonitorFacts> primary_monitor() const = 0;
  virtual std::optional<MonitorFacts> monitor_of_window(std::string_view label) const = 0;
  virtual std::optional<MonitorFacts> monitor_at(double x, double y) const = 0;
  virtual std::optional<CursorFacts> cursor() const = 0;
  virtual Theme theme() const = 0;
  // Maximizes a window that is not maximized and restores one that is.
  virtual Result<void> toggle_maximize(std::string_view label) = 0;
};

std::unique_ptr<Plugin> make_window_plugin(std::shared_ptr<WindowBackend> backend);

// ---- Events ---------------------------------------------------------------
// Names of the events a page may listen to ("plugin:event|listen"), each
// emitted for every open window with its label in the payload.
inline constexpr std::string_view kWindowResized = "window://resized";
inline constexpr std::string_view kWindowMoved = "window://moved";
inline constexpr std::string_view kWindowFocusChanged = "window://focus-changed";
inline constexpr std::string_view kWindowThemeChanged = "window://theme-changed";
inline constexpr std::string_view kWindowScaleChanged = "window://scale-changed";
inline constexpr std::string_view kWindowCloseRequested = "window://close-requested";
// Files dragged onto a window's webview (when the window's settings enable
// file drops): enter, over (while the pointer moves), then drop or leave.
inline constexpr std::string_view kDragEnter = "window://drag-enter";
inline constexpr std::string_view kDragOver = "window://drag-over";
inline constexpr std::string_view kDragDrop = "window://drag-drop";
inline constexpr std::string_view kDragLeave = "window://drag-leave";

std::string_view theme_name(Theme theme);

// {"physical": {"width", "height"}, "logical": {...}}.
Json size_json(double width, double height, double scale_factor);
// {"physical": {"x", "y"}, "logical": {...}}.
Json position_json(double x, double y, double scale_factor);
Json monitor_json(const MonitorFacts& monitor);

// {"label", "physical": {"width", "height"}, "logical": {...}}: the inner size.
Json resized_payload(std::string_view label, const WindowFacts& window);
// {"label", "physical": {"x", "y"}, "logical": {...}}: the outer position.
Json moved_payload(std::string_view label, const WindowFacts& window);
Json focus_payload(std::string_view label, bool focused);
Json theme_payload(std::string_view label, Theme theme);
// {"label", "scaleFactor", "physical": {"width", "height"}, "logical": {...}}.
Json scale_payload(std::string_view label, const WindowFacts& window);
Json close_requested_payload(std::string_view label);
// {"label", "paths"?, "position": {"physical": {"x", "y"}, "logical": {...}}},
// the position inside the webview; "paths" for enter and drop only.
Json drag_payload(std::string_view label, const std::vector<std::string>* paths, double x, double y,
                  double scale_factor);
Json drag_leave_payload(std::string_view label);

}  // namespace orvanel::framework::plugins
