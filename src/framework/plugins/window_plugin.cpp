/*
 * Answers the "window" commands from WindowBackend facts and builds the JSON shared with the
 * webview group and the window event payloads. Most commands go through add_window_query, which
 * resolves the target label, fetches that window's facts and maps them to JSON; add_state is that
 * mapping for one bool field. Sizes, positions and rectangles come as a pair of logical values and
 * physical ones, the logical value times the scale factor rounded to the nearest integer.
 */
#include "framework/plugins/window_plugin.h"

#include <cmath>
#include <functional>

#include "framework/args.h"
#include "framework/plugins/plugin_commands.h"

namespace orvanel::framework::plugins {
namespace {

// Example: 100.5 at factor 1.5 is 150.75, giving 151; halves round away from zero, so 0.5 gives 1
// and -0.5 gives -1.
long physical(double logical, double scale_factor) { return std::lround(logical * scale_factor); }

// Used for a monitor's area and work area, both scaled with that monitor's factor.
Json rect_json(const LogicalRect& rect, double scale_factor) {
  return Json{
      {"physical",
       {{"x", physical(rect.x, scale_factor)},
        {"y", physical(rect.y, scale_factor)},
        {"width", physical(rect.width, scale_factor)},
        {"height", physical(rect.height, scale_factor)}}},
      {"logical", {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}}}};
}

// null when the backend finds no monitor, so the commands answer null rather than an error.
Json optional_monitor(const std::optional<MonitorFacts>& monitor) {
  return monitor ? monitor_json(*monitor) : Json(nullptr);
}

class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(std::shared_ptr<WindowBackend> backend)
      : Plugin("window"), m_backend(std::move(backend)) {
    add_window_query("title", [](const WindowFacts& w) { return Json(w.title); });
    add_window_query("scale_factor", [](const WindowFacts& w) { return Json(w.scale_factor); });
    add_window_query("inner_size", [](const WindowFacts& w) {
      return size_json(w.inner.width, w.inner.height, w.scale_factor);
    });
    add_window_query("outer_size", [](const WindowFacts& w) {
      return size_json(w.outer.width, w.outer.height, w.scale_factor);
    });
    add_window_query("inner_position", [](const WindowFacts& w) {
      return position_json(w.inner.x, w.inner.y, w.scale_factor);
    });
    add_window_query("outer_position", [](const WindowFacts& w) {
      return position_json(w.outer.x, w.outer.y, w.scale_factor);
    });
    // Each flag command answers the bool field the member pointer names, for the target window.
    add_state("is_always_on_top", &WindowFacts::always_on_top);
    add_state("is_closable", &WindowFacts::closable);
    add_state("is_decorated", &WindowFacts::decorated);
    add_state("is_enabled", &WindowFacts::enabled);
    add_state("is_focused", &WindowFacts::focused);
    add_state("is_fullscreen", &WindowFacts::fullscreen);
    add_state("is_maximizable", &WindowFacts::maximizable);
    add_state("is_maximized", &WindowFacts::maximized);
    add_state("is_minimizable", &WindowFacts::minimizable);
    add_state("is_minimized", &WindowFacts::minimized);
    add_state("is_resizable", &WindowFacts::resizable);
    add_state("is_visible", &WindowFacts::visible);

    add_command("get_all_windows", RunsOn::main, [this](Invoke&) -> CommandResult {
      Json labels = Json::array();
      for (const std::string& label : m_backend->window_labels()) labels.push_back(label);
      return labels;
    });
    // theme_name maps only Theme::dark to "dark"; any other value reads as "light".
    add_command("theme", RunsOn::main,
                [this](Invoke&) -> CommandResult { return theme_name(m_backend->theme()); });
    add_command("available_monitors", RunsOn::main, [this](Invoke&) -> CommandResult {
      Json list = Json::array();
      for (const MonitorFacts& monitor : m_backend->monitors())
        list.push_back(monitor_json(monitor));
      return list;
    });
    add_command("primary_monitor", RunsOn::main, [this](Invoke&) -> CommandResult {
      return optional_monitor(m_backend->primary_monitor());
    });
    // The label is not checked against open windows here; the backend's answer decides, and no
    // monitor answers null.
    add_command("current_monitor", RunsOn::main, [this](Invoke& call) -> CommandResult {
      auto label = target_label(call);
      if (!label) return std::move(label).take_error();
      return optional_monitor(m_backend->monitor_of_window(*label));
    });
    add_command("monitor_from_point", RunsOn::main, [this](Invoke& call) -> CommandResult {
      // Both coordinates are required; a missing one fails before the backend is asked.
      auto x = get_arg<double>(call, "x");
      if (!x) return std::move(x).take_error();
      auto y = get_arg<double>(call, "y");
      if (!y) return std::move(y).take_error();
      return optional_monitor(m_backend->monitor_at(*x, *y));
    });
    add_command("cursor_position", RunsOn::main, [this](Invoke&) -> CommandResult {
      // The cursor carries its own scale factor, which sets the physical position.
      auto cursor = m_backend->cursor();
      if (!cursor) return make_error("the cursor position is unknown");
      return position_json(cursor->x, cursor->y, cursor->scale_factor);
    });
    // Fails for a window that is not open; otherwise answers null whether or not a toggle
    // happened.
    add_command("internal_toggle_maximize", RunsOn::main, [this](Invoke& call) -> CommandResult {
      auto label = target_label(call);
      if (!label) return std::move(label).take_error();
      auto window = m_backend->window(*label);
      if (!window) return make_error(not_open_text(*label));
      // A window that cannot be maximized keeps its size, as its title bar would.
      if (window->maximizable && window->resizable) {
        auto toggled = m_backend->toggle_maximize(*label);
        if (!toggled) return make_error(toggled.error());
      }
      return nullptr;
    });
  }

 private:
  static std::string not_open_text(std::string_view label) {
    return "window \"" + std::string(label) + "\" is not open";
  }

  // The "label" argument, or the caller's own window.
  static Result<std::string> target_label(const Invoke& call) {
    // Only reads the label; each caller looks the window up itself.
    auto label = get_arg<std::optional<std::string>>(call, "label");
    if (!label) return std::move(label).take_error();
    return label->value_or(call.message.window_label);
  }

  // Every query shares one lookup path: a bad "label" or a window that is not open fails before
  // the answer function runs.
  void add_window_query(std::string command, std::function<Json(const WindowFacts&)> answer) {
    add_command(std::move(command), RunsOn::main,
                [this, answer = std::move(answer)](Invoke& call) -> CommandResult {
                  auto label = target_label(call);
                  if (!label) return std::move(label).take_error();
                  auto window = m_backend->window(*label);
                  if (!window) return make_error(not_open_text(*label));
                  return answer(*window);
                });
  }

  void add_state(std::string command, bool WindowFacts::*state) {
    add_window_query(std::move(command), [state](const WindowFacts& w) { return Json(w.*state); });
  }

  std::shared_ptr<WindowBackend> m_backend;
};

}  // namespace

// Any theme other than dark, present or added later, is named "light".
std::string_view theme_name(Theme theme) { return theme == Theme::dark ? "dark" : "light"; }

// Example: width 800 at factor 1.25 gives physical width 1000.
Json size_json(double width, double height, double scale_factor) {
  return Json{
      {"physical",
       {{"width", physical(width, scale_factor)}, {"height", physical(height, scale_factor)}}},
      {"logical", {{"width", width}, {"height", height}}}};
}

Json position_json(double x, double y, double scale_factor) {
  return Json{{"physical", {{"x", physical(x, scale_factor)}, {"y", physical(y, scale_factor)}}},
              {"logical", {{"x", x}, {"y", y}}}};
}

Json monitor_json(const MonitorFacts& monitor) {
  return Json{{"name", monitor.name},
              {"scaleFactor", monitor.scale_factor},
              {"area", rect_json(monitor.area, monitor.scale_factor)},
              {"workArea", rect_json(monitor.work_area, monitor.scale_factor)}};
}

// Carries the inner size, while moved_payload carries the outer position.
Json resized_payload(std::string_view label, const WindowFacts& window) {
  Json payload{{"label", label}};
  payload.update(size_json(window.inner.width, window.inner.height, window.scale_factor));
  return payload;
}

Json moved_payload(std::string_view label, const WindowFacts& window) {
  Json payload{{"label", label}};
  payload.update(position_json(window.outer.x, window.outer.y, window.scale_factor));
  return payload;
}

Json focus_payload(std::string_view label, bool focused) {
  return Json{{"label", label}, {"focused", focused}};
}

Json theme_payload(std::string_view label, Theme theme) {
  return Json{{"label", label}, {"theme", theme_name(theme)}};
}

// The new factor comes with the inner size measured at it, so a page can rescale in one step.
Json scale_payload(std::string_view label, const WindowFacts& window) {
  Json payload{{"label", label}, {"scaleFactor", window.scale_factor}};
  payload.update(size_json(window.inner.width, window.inner.height, window.scale_factor));
  return payload;
}

Json close_requested_payload(std::string_view label) { return Json{{"label", label}}; }

// "paths" is present only when a list is given; "position" always is.
Json drag_payload(std::string_view label, const std::vector<std::string>* paths, double x, double y,
                  double scale_factor) {
  Json payload{{"label", label}};
  if (paths != nullptr) payload["paths"] = *paths;
  payload["position"] = position_json(x, y, scale_factor);
  return payload;
}

Json drag_leave_payload(std::string_view label) { return Json{{"label", label}}; }

std::unique_ptr<Plugin> make_window_plugin(std::shared_ptr<WindowBackend> backend) {
  return std::make_unique<WindowPlugin>(std::move(backend));
}

}  // namespace orvanel::framework::plugins
