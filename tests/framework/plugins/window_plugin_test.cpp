// The "window" and "webview" groups against a backend of our own: which fact
// each command answers, both forms of a size, the window an argument names,
// and the errors of a window that is not open.
#include "framework/plugins/window_plugin.h"

#include <gtest/gtest.h>

#include <map>

#include "framework/plugins/webview_plugin.h"
#include "plugin_harness.h"

namespace orvanel::framework::plugins {
namespace {

using testing::Answer;

// Serves both backend interfaces from plain public fields that each test edits directly; the
// plugins answer from whatever these fields hold at the moment of each call, which is how the
// state and theme tests see their changes.
class FakeWindows final : public WindowBackend, public WebviewBackend {
 public:
  // Keyed by label with a transparent comparator, so find and contains accept the string_view
  // labels without building a std::string.
  std::map<std::string, WindowFacts, std::less<>> windows;
  std::vector<MonitorFacts> screens;
  Theme current = Theme::light;
  // Every label that reached toggle_maximize, in call order.
  std::vector<std::string> toggled;

  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    // Labels come out in map order, which is why get_all_windows answers ["main","other"].
    for (const auto& [label, facts] : windows) labels.push_back(label);
    return labels;
  }
  std::optional<WindowFacts> window(std::string_view label) const override {
    auto found = windows.find(label);
    if (found == windows.end()) return std::nullopt;
    return found->second;
  }
  std::vector<MonitorFacts> monitors() const override { return screens; }
  std::optional<MonitorFacts> primary_monitor() const override {
    if (screens.empty()) return std::nullopt;
    return screens.front();
  }
  std::optional<MonitorFacts> monitor_of_window(std::string_view label) const override {
    // Any open window is placed on the second screen, and only while two or more screens exist; so
    // current_monitor names "right", and an unknown label gives nullopt.
    if (!windows.contains(label) || screens.size() < 2) return std::nullopt;
    return screens[1];
  }
  // Only x is tested, against the half-open range [area.x, area.x + width): x 2000 falls in
  // right's 1920 to 3200, x -50 in none, and 1920 itself belongs to right, not left.
  std::optional<MonitorFacts> monitor_at(double x, double) const override {
    for (const MonitorFacts& screen : screens)
      if (x >= screen.area.x && x < screen.area.x + screen.area.width) return screen;
    return std::nullopt;
  }
  // A fixed cursor: cursor_position expects these logical 10.5,20 doubled to physical 21,40.
  std::optional<CursorFacts> cursor() const override { return CursorFacts{10.5, 20, 2}; }
  Theme theme() const override { return current; }
  // Always succeeds and records the label; the test checks which calls the plugin lets through to
  // here.
  Result<void> toggle_maximize(std::string_view label) override {
    toggled.emplace_back(label);
    return {};
  }
  std::vector<WebviewFacts> webviews() const override {
    // One webview in window main at logical 0,24 sized 1280x776; the webview test expects these
    // doubled to physical 0,48 and 2560x1552.
    return {WebviewFacts{"main", "main", 2, LogicalRect{0, 24, 1280, 776}}};
  }
};

// Members are built in declaration order: root before the harness that takes its path, and backend
// before the plugin that takes it; the constructor body then fills the backend and runs setup on
// the finished plugin.
class WindowGroup : public ::testing::Test {
 protected:
  WindowGroup() : harness(root.path()) {
    WindowFacts main;
    main.title = "Orvanel";
    main.scale_factor = 2;
    // Scale 2 doubles every rect: inner 100,130 at 1280x800 becomes 200,260 at 2560x1600, and
    // outer width 1282.25 gives 2564.5, which the size test expects as 2565.
    main.inner = LogicalRect{100, 130, 1280, 800};
    main.outer = LogicalRect{99, 100, 1282.25, 831};
    backend->windows["main"] = main;
    WindowFacts other;
    other.title = "second";
    // other keeps default facts apart from its title.
    backend->windows["other"] = other;
    // left and right sit side by side, right starting at x 1920; only right's facts are checked in
    // full.
    backend->screens = {MonitorFacts{"left", 1, {0, 0, 1920, 1080}, {0, 27, 1920, 1053}},
                        MonitorFacts{"right", 2, {1920, 0, 1280, 720}, {1920, 0, 1280, 720}}};
    // EXPECT rather than ASSERT: a failed setup is reported while each test still runs.
    EXPECT_TRUE(harness.setup(*window));
  }

  // Every window command goes through the harness under the plugin:window| prefix; the default
  // empty body carries no label, so it answers for main.
  Answer call(const std::string& command, Json body = Json::object()) {
    return harness.call(*window, "plugin:window|" + command, std::move(body));
  }

  testing::TempDir root;
  testing::PluginHarness harness;
  std::shared_ptr<FakeWindows> backend = std::make_shared<FakeWindows>();
  std::unique_ptr<Plugin> window = make_window_plugin(backend);
};

// Each reply gives both forms: logical as stored, as floats such as 1280.0, and physical as
// logical times the scale factor 2.
TEST_F(WindowGroup, SizesAndPositionsInBothForms) {
  struct Case {
    const char* command;
    const char* reply;
  };
  const Case cases[] = {
      {"inner_size",
       R"({"physical":{"width":2560,"height":1600},"logical":{"width":1280.0,"height":800.0}})"},
      {"outer_size",
       R"({"physical":{"width":2565,"height":1662},"logical":{"width":1282.25,"height":831.0}})"},
      {"inner_position", R"({"physical":{"x":200,"y":260},"logical":{"x":100.0,"y":130.0}})"},
      {"outer_position", R"({"physical":{"x":198,"y":200},"logical":{"x":99.0,"y":100.0}})"},
      {"scale_factor", "2.0"},
      {"title", R"("Orvanel")"},
      {"cursor_position", R"({"physical":{"x":21,"y":40},"logical":{"x":10.5,"y":20.0}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Answer answer = call(c.command);
    // ASSERT stops at the first failing command and prints its error reply instead of comparing
    // it.
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, Json::parse(c.reply));
  }
}

TEST_F(WindowGroup, EachStateAnswersItsOwnFact) {
  // Each command is paired with a member pointer to the one field it must read.
  const std::pair<const char*, bool WindowFacts::*> states[] = {
      {"is_always_on_top", &WindowFacts::always_on_top},
      {"is_closable", &WindowFacts::closable},
      {"is_decorated", &WindowFacts::decorated},
      {"is_enabled", &WindowFacts::enabled},
      {"is_focused", &WindowFacts::focused},
      {"is_fullscreen", &WindowFacts::fullscreen},
      {"is_maximizable", &WindowFacts::maximizable},
      {"is_maximized", &WindowFacts::maximized},
      {"is_minimizable", &WindowFacts::minimizable},
      {"is_minimized", &WindowFacts::minimized},
      {"is_resizable", &WindowFacts::resizable},
      {"is_visible", &WindowFacts::visible},
  };
  for (const auto& [command, state] : states) {
    SCOPED_TRACE(command);
    // Only this fact flips: an answer read from another field would not follow it.
    WindowFacts& main = backend->windows["main"];
    // Reading, flipping and restoring through the pointer leaves main as the fixture built it for
    // the next command.
    bool before = main.*state;
    EXPECT_EQ(call(command).value, Json(before));
    main.*state = !before;
    EXPECT_EQ(call(command).value, Json(!before));
    main.*state = before;
  }
}

TEST_F(WindowGroup, LabelNamesTheWindowOrTheCallersOwn) {
  EXPECT_EQ(call("title", {{"label", "other"}}).value, "second");
  // A null label counts as no label and names main.
  EXPECT_EQ(call("title", {{"label", nullptr}}).value, "Orvanel");
  EXPECT_EQ(call("get_all_windows").value, Json::parse(R"(["main","other"])"));

  Answer gone = call("inner_size", {{"label", "settings"}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.error(), "window \"settings\" is not open");
  // A label that is not a string is an error whose message mentions label.
  Answer bad = call("is_visible", {{"label", 7}});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error().find("label"), std::string::npos) << bad.error();
}

TEST_F(WindowGroup, Monitors) {
  Answer all = call("available_monitors");
  ASSERT_TRUE(all.ok);
  ASSERT_EQ(all.value.size(), 2u);
  // right's logical area 1920,0 at 1280x720 with scale 2 comes back as physical 3840,0 at
  // 2560x1440, under the camelCase keys scaleFactor and workArea.
  EXPECT_EQ(all.value[1], Json::parse(R"({"name":"right","scaleFactor":2.0,
      "area":{"physical":{"x":3840,"y":0,"width":2560,"height":1440},
              "logical":{"x":1920.0,"y":0.0,"width":1280.0,"height":720.0}},
      "workArea":{"physical":{"x":3840,"y":0,"width":2560,"height":1440},
                  "logical":{"x":1920.0,"y":0.0,"width":1280.0,"height":720.0}}})"));
  EXPECT_EQ(call("primary_monitor").value["name"], "left");
  EXPECT_EQ(call("current_monitor").value["name"], "right");
  // A point needs both x and y: the third call omits y and must fail.
  EXPECT_EQ(call("monitor_from_point", {{"x", 2000}, {"y", 5}}).value["name"], "right");
  EXPECT_EQ(call("monitor_from_point", {{"x", -50}, {"y", 5}}).value, nullptr);
  EXPECT_FALSE(call("monitor_from_point", {{"x", 1}}).ok);

  // With no screens the primary monitor is null and the list is an empty array, not an error.
  backend->screens.clear();
  EXPECT_EQ(call("primary_monitor").value, nullptr);
  EXPECT_EQ(call("available_monitors").value, Json::array());
}

TEST_F(WindowGroup, ThemeAndToggleMaximize) {
  EXPECT_EQ(call("theme").value, "light");
  backend->current = Theme::dark;
  EXPECT_EQ(call("theme").value, "dark");

  EXPECT_TRUE(call("internal_toggle_maximize").ok);
  // The next two calls answer ok yet must not reach toggle_maximize: first other with resizable
  // off, then main with maximizable off.
  backend->windows["other"].resizable = false;
  EXPECT_TRUE(call("internal_toggle_maximize", {{"label", "other"}}).ok);
  backend->windows["main"].maximizable = false;
  EXPECT_TRUE(call("internal_toggle_maximize").ok);
  // Only the window that may be maximized was toggled.
  EXPECT_EQ(backend->toggled, std::vector<std::string>{"main"});
  // An unknown label fails with the same message as the other window commands.
  EXPECT_EQ(call("internal_toggle_maximize", {{"label", "gone"}}).error(),
            "window \"gone\" is not open");
}

// The payload builders are plain functions over a label and facts: resized takes the inner size,
// moved takes the outer position (99,100 doubled), and drag doubles its position by the scale
// passed last, so 3,4 becomes 6,8.
TEST_F(WindowGroup, EventPayloads) {
  const WindowFacts& main = backend->windows["main"];
  EXPECT_EQ(resized_payload("main", main),
            Json::parse(R"({"label":"main","physical":{"width":2560,"height":1600},
                            "logical":{"width":1280.0,"height":800.0}})"));
  EXPECT_EQ(moved_payload("main", main)["physical"], Json::parse(R"({"x":198,"y":200})"));
  EXPECT_EQ(scale_payload("main", main)["scaleFactor"], 2.0);
  EXPECT_EQ(theme_payload("main", Theme::dark), Json::parse(R"({"label":"main","theme":"dark"})"));
  std::vector<std::string> paths = {"/tmp/a b.txt"};
  EXPECT_EQ(drag_payload("main", &paths, 3, 4, 2),
            Json::parse(R"({"label":"main","paths":["/tmp/a b.txt"],
                            "position":{"physical":{"x":6,"y":8},"logical":{"x":3.0,"y":4.0}}})"));
  // A null path list leaves out the paths key rather than sending an empty list.
  EXPECT_FALSE(drag_payload("main", nullptr, 3, 4, 2).contains("paths"));
}

TEST_F(WindowGroup, WebviewGroup) {
  // The same fake serves as webview backend, and the same harness sets up this second plugin.
  auto webview = make_webview_plugin(backend);
  ASSERT_TRUE(harness.setup(*webview));
  auto call_webview = [&](const std::string& command, Json body = Json::object()) {
    return harness.call(*webview, "plugin:webview|" + command, std::move(body));
  };
  EXPECT_EQ(call_webview("get_all_webviews").value,
            Json::parse(R"([{"label":"main","windowLabel":"main"}])"));
  EXPECT_EQ(call_webview("webview_position").value,
            Json::parse(R"({"physical":{"x":0,"y":48},"logical":{"x":0.0,"y":24.0}})"));
  EXPECT_EQ(call_webview("webview_size").value["physical"],
            Json::parse(R"({"width":2560,"height":1552})"));
  // Only main has a webview, so naming other fails.
  EXPECT_EQ(call_webview("webview_size", {{"label", "other"}}).error(),
            "webview \"other\" is not open");
  // The devtools toggle answers an error with this fixed message.
  Answer devtools = call_webview("internal_toggle_devtools");
  EXPECT_FALSE(devtools.ok);
  EXPECT_EQ(devtools.error(), "this build carries no developer tools");
}

}  // namespace
}  // namespace orvanel::framework::plugins
