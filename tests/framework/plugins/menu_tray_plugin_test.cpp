// The "menu" and "tray" commands through the real access check, with
// stand-in backends that record what they were asked to show.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework/async_runtime.h"
#include "framework/plugins/menu_plugin.h"
#include "framework/plugins/tray_plugin.h"
#include "plugin_harness.h"

namespace orvanel::testing {
namespace {

using framework::Json;
namespace plugins = framework::plugins;

// Stands in for the platform menus: it keeps the activation handler and records the window menu,
// popups and refreshes it was asked for.
class FakeMenus final : public plugins::MenuBackend {
 public:
  // Kept so a test can call activate with an item's id as if a user had picked it.
  void on_activate(std::function<void(std::uint32_t)> handler) override {
    activate = std::move(handler);
  }
  framework::Result<void> set_window_menu(std::string_view window,
                                          std::optional<std::uint32_t> menu) override {
    // Only a window named "main" exists; any other name fails with this error text.
    if (window != "main")
      return framework::make_error("no open window \"" + std::string(window) + "\"");
    // nullopt here means the window has no menu.
    bar = menu;
    return {};
  }
  framework::Result<void> popup(std::string_view, std::uint32_t menu,
                                std::optional<plugins::PopupPosition> at) override {
    // Each popup is kept with its menu and optional position, in call order.
    popups.emplace_back(menu, at);
    return {};
  }
  void refresh(std::uint32_t rid) override { refreshed.push_back(rid); }

  std::function<void(std::uint32_t)> activate;
  std::optional<std::uint32_t> bar;
  std::vector<std::pair<std::uint32_t, std::optional<plugins::PopupPosition>>> popups;
  std::vector<std::uint32_t> refreshed;
};

// Stands in for the tray service: shown holds the current state of each icon by its id, and create
// fails while service is false, storing nothing.
class FakeTray final : public plugins::TrayBackend {
 public:
  framework::Result<void> create(std::uint32_t rid, const plugins::TrayState& state) override {
    if (!service) return framework::make_error("no tray service");
    shown[rid] = state;
    return {};
  }
  void update(std::uint32_t rid, const plugins::TrayState& state) override { shown[rid] = state; }
  void remove(std::uint32_t rid) override { shown.erase(rid); }
  // Kept so a test can raise a tray event, such as a click, for an icon id.
  void on_event(std::function<void(std::uint32_t, Json)> handler) override {
    event = std::move(handler);
  }

  bool service = true;
  std::map<std::uint32_t, plugins::TrayState> shown;
  std::function<void(std::uint32_t, Json)> event;
};

// Icons are given here as {"w","h"} and become blank pictures of that size.
void fake_icons(
    const framework::Invoke&, const Json& icon,
    std::function<void(framework::Result<std::shared_ptr<const plugins::RgbaImage>>)> done) {
  // Anything but an object fails with "bad icon", which the plugin passes on as the command's
  // error.
  if (!icon.is_object()) return done(framework::make_error("bad icon"));
  auto image = std::make_shared<plugins::RgbaImage>();
  image->width = icon["w"];
  image->height = icon["h"];
  // Four bytes a pixel; width is widened to size_t before multiplying, so {"w":2,"h":3} gives 2 *
  // 3 * 4 = 24 zero bytes.
  image->rgba.resize(std::size_t(image->width) * image->height * 4);
  done(std::shared_ptr<const plugins::RgbaImage>(image));
}

// Both plugins share one model and one counter: the model's id source and the tray plugin's both
// bump next_id, so menu and tray ids never repeat; members are made in the order written, so
// model, menus and service exist before the plugins that take them.
class MenuTrayPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.setup(*menu).ok());
    ASSERT_TRUE(harness.setup(*tray).ok());
    // Page listeners under callback ids 7 for menu events and 8 for tray events; events() later
    // picks messages by these ids.
    harness.events()->listen(std::string(plugins::kMenuEvent), 7);
    harness.events()->listen(std::string(plugins::kTrayEvent), 8);
  }

  Answer call(const std::string& key, Json body = Json::object()) {
    // Keys starting "plugin:menu|" go to the menu plugin, every other key to the tray plugin.
    auto& plugin = key.starts_with("plugin:menu|") ? *menu : *tray;
    return harness.call(plugin, key, std::move(body));
  }

  std::vector<Json> events(std::uint32_t callback) {
    std::vector<Json> out;
    // Keeps only the payload of each page message sent to callback.
    for (auto& [id, text] : harness.page_messages())
      if (id == callback) out.push_back(Json::parse(text)["payload"]);
    return out;
  }

  TempDir temp;
  PluginHarness harness{temp.path()};
  std::uint32_t next_id = 1;
  std::shared_ptr<plugins::MenuModel> model =
      std::make_shared<plugins::MenuModel>([this] { return next_id++; });
  std::shared_ptr<FakeMenus> menus = std::make_shared<FakeMenus>();
  std::shared_ptr<FakeTray> service = std::make_shared<FakeTray>();
  std::unique_ptr<framework::Plugin> menu = plugins::make_menu_plugin({model, menus, &fake_icons});
  std::unique_ptr<framework::Plugin> tray =
      plugins::make_tray_plugin({model, service, &fake_icons, [this] { return next_id++; }});
};

TEST_F(MenuTrayPluginTest, AMenuFromAPageIsListedChangedAndShown) {
  Answer made = call("plugin:menu|new", Json::parse(R"({"kind":"menu","items":[
      {"kind":"item","id":"save","text":"Save","accelerator":"CmdOrCtrl+S"},
      {"kind":"check","id":"wrap","text":"Wrap"},
      {"kind":"icon","id":"pic","text":"Pic","icon":{"w":2,"h":3}}]})"));
  ASSERT_TRUE(made.ok) << made.value;
  std::uint32_t rid = made.value["rid"];
  EXPECT_EQ(made.value["kind"], "menu");
  Answer items = call("plugin:menu|items", {{"rid", rid}});
  ASSERT_EQ(items.value.size(), 3u);
  EXPECT_EQ(items.value[1]["id"], "wrap");
  EXPECT_EQ(items.value[1]["kind"], "check");
  std::uint32_t wrap = items.value[1]["rid"];
  // The icon item's picture is the blank 2 by 3 image fake_icons made.
  EXPECT_EQ(model->node(items.value[2]["rid"])->icon->height, 3u);

  EXPECT_EQ(call("plugin:menu|is_checked", {{"rid", wrap}}).value, false);
  EXPECT_TRUE(call("plugin:menu|set_checked", {{"rid", wrap}, {"checked", true}}).ok);
  EXPECT_EQ(call("plugin:menu|is_checked", {{"rid", wrap}}).value, true);
  EXPECT_EQ(call("plugin:menu|get", {{"rid", rid}, {"id", "save"}}).value["rid"],
            items.value[0]["rid"]);
  // An id no item has answers null, not an error.
  EXPECT_EQ(call("plugin:menu|get", {{"rid", rid}, {"id", "none"}}).value, nullptr);
  EXPECT_TRUE(call("plugin:menu|set_text", {{"rid", wrap}, {"text", "Soft wrap"}}).ok);
  EXPECT_EQ(call("plugin:menu|text", {{"rid", wrap}}).value, "Soft wrap");
  // is_checked works only on check items and names the plain item it was given.
  EXPECT_EQ(call("plugin:menu|is_checked", {{"rid", items.value[0]["rid"]}}).error(),
            "menu item " + std::to_string(int(items.value[0]["rid"])) + " is not a check item");
  EXPECT_EQ(
      call("plugin:menu|set_accelerator", {{"rid", wrap}, {"accelerator", "Ctrl+Nope"}}).error(),
      "invalid accelerator \"Ctrl+Nope\": unknown key \"Nope\"");

  // No window is named and the fake accepts only "main", so the plugin asks for that window when
  // none is given.
  EXPECT_EQ(call("plugin:menu|set_as_window_menu", {{"rid", rid}}).value, nullptr);
  EXPECT_EQ(menus->bar, rid);
  // remove takes the item's number, not its string id.
  Answer removed = call("plugin:menu|remove", {{"rid", rid}, {"item", items.value[0]["rid"]}});
  ASSERT_TRUE(removed.ok);
  EXPECT_EQ(call("plugin:menu|items", {{"rid", rid}}).value.size(), 2u);
  // The position reaches the backend as given, fraction included.
  EXPECT_TRUE(call("plugin:menu|popup", {{"rid", rid}, {"at", {{"x", 40}, {"y", 30.5}}}}).ok);
  ASSERT_EQ(menus->popups.size(), 1u);
  EXPECT_EQ(menus->popups[0].second->y, 30.5);
  // A text x refuses the popup with a message naming the shape it wants.
  EXPECT_EQ(call("plugin:menu|popup", {{"rid", rid}, {"at", {{"x", "left"}}}}).error(),
            "\"at\" must be an object {\"x\", \"y\"} of numbers");

  // Closing the shown menu takes it off the window.
  EXPECT_TRUE(menu->close_resource(rid));
  EXPECT_EQ(menus->bar, std::nullopt);
}

// Activates all three items; the disabled one yields no event, and the check item's event carries
// its new checked state.
TEST_F(MenuTrayPluginTest, AnActivatedItemReachesThePageWithItsIdAndACheckFlips) {
  Answer made = call(
      "plugin:menu|new",
      Json::parse(
          R"({"kind":"menu","items":[{"kind":"item","id":"go"},{"kind":"check","id":"on"},{"kind":"item","id":"off","enabled":false}]})"));
  Answer items = call("plugin:menu|items", {{"rid", made.value["rid"]}});
  // Calls the stored activation handler directly, as the platform would on a click.
  for (int i = 0; i < 3; ++i) menus->activate(items.value[i]["rid"]);
  auto seen = events(7);
  ASSERT_EQ(seen.size(), 2u) << "a disabled item is never activated";
  EXPECT_EQ(seen[0]["id"], "go");
  // The check item started unchecked, so the activation flips it to true before the page hears of
  // it.
  EXPECT_EQ(seen[1], (Json{{"id", "on"}, {"rid", items.value[1]["rid"]}, {"checked", true}}));
  EXPECT_EQ(call("plugin:menu|is_checked", {{"rid", items.value[1]["rid"]}}).value, true);
}

// Each command must fail; an empty expected text checks only that it failed.
TEST_F(MenuTrayPluginTest, ArgumentAndPlatformErrorsAnswerWithTheirText) {
  struct Case {
    const char* command;
    Json body;
    std::string error;
  } cases[] = {
      {"text", {{"rid", 404}}, "menu item 404 is not open"},
      {"items", {{"rid", -1}}, ""},
      {"new", Json::parse(R"({"kind":"icon","icon":"not an object"})"), "bad icon"},
      {"set_as_help_menu_for_nsapp", Json::object(),
       "set_as_help_menu_for_nsapp does nothing on this platform: only macOS has that menu"},
      {"set_as_windows_menu_for_nsapp", Json::object(),
       "set_as_windows_menu_for_nsapp does nothing on this platform: only macOS has that menu"},
      {"set_as_app_menu", {{"rid", 1}, {"window", "other"}}, "menu item 1 is not open"},
  };
  // With nothing made in this fixture, rid 1 is not open, and that error comes back rather than
  // one about the unknown window.
  for (auto& c : cases) {
    SCOPED_TRACE(c.command);
    Answer answer = call(std::string("plugin:menu|") + c.command, c.body);
    EXPECT_FALSE(answer.ok);
    if (!c.error.empty()) {
      EXPECT_EQ(answer.error(), c.error);
    }
  }
}

// create_default makes a menu of three top items, the second with id "edit", whose first item
// reads "Undo".
TEST_F(MenuTrayPluginTest, CreateDefaultBuildsTheStandardSubmenus) {
  Answer made = call("plugin:menu|create_default");
  ASSERT_TRUE(made.ok) << made.value;
  Answer items = call("plugin:menu|items", {{"rid", made.value["rid"]}});
  ASSERT_EQ(items.value.size(), 3u);
  EXPECT_EQ(items.value[1]["id"], "edit");
  Answer undo = call("plugin:menu|items", {{"rid", items.value[1]["rid"]}});
  EXPECT_EQ(call("plugin:menu|text", {{"rid", undo.value[0]["rid"]}}).value, "Undo");
}

TEST_F(MenuTrayPluginTest, TrayIconsAreFoundByIdChangedAndRemoved) {
  Answer menu_made = call("plugin:menu|new", {{"kind", "menu"}});
  // The tray takes the menu by its rid and its icon through fake_icons.
  Answer made = call("plugin:tray|new", {{"id", "main-tray"},
                                         {"tooltip", "Orvanel"},
                                         {"title", "3 new"},
                                         {"icon", {{"w", 4}, {"h", 4}}},
                                         {"menu", menu_made.value["rid"]}});
  ASSERT_TRUE(made.ok) << made.value;
  std::uint32_t rid = made.value["rid"];
  EXPECT_EQ(made.value["id"], "main-tray");
  EXPECT_EQ(service->shown[rid].tooltip, "Orvanel");
  EXPECT_EQ(service->shown[rid].icon->width, 4u);
  // A second icon with the same string id is refused.
  EXPECT_EQ(call("plugin:tray|new", {{"id", "main-tray"}}).error(),
            "a tray icon with id \"main-tray\" already exists");
  EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "main-tray"}}).value["rid"], rid);

  // A null title clears it, leaving nullopt in the backend's state.
  EXPECT_TRUE(call("plugin:tray|set_title", {{"rid", rid}, {"title", nullptr}}).ok);
  EXPECT_EQ(service->shown[rid].title, std::nullopt);
  EXPECT_TRUE(call("plugin:tray|set_visible", {{"rid", rid}, {"visible", false}}).ok);
  EXPECT_FALSE(service->shown[rid].visible);
  // An unknown menu number is refused.
  EXPECT_EQ(call("plugin:tray|set_menu", {{"rid", rid}, {"menu", 999}}).error(),
            "menu 999 is not open");
  EXPECT_TRUE(call("plugin:tray|set_icon_as_template", {{"rid", rid}, {"asTemplate", true}}).ok);

  // Raises a click as the tray service would; the page gets the icon's string id along with the
  // event's fields.
  service->event(rid, Json{{"type", "click"}, {"button", "left"}, {"x", 1}, {"y", 2}});
  auto seen = events(8);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["id"], "main-tray");
  EXPECT_EQ(seen[0]["button"], "left");

  // remove_by_id takes the icon off the service and frees the id, so a second removal finds
  // nothing.
  EXPECT_TRUE(call("plugin:tray|remove_by_id", {{"id", "main-tray"}}).ok);
  EXPECT_TRUE(service->shown.empty());
  EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "main-tray"}}).value, nullptr);
  EXPECT_EQ(call("plugin:tray|remove_by_id", {{"id", "main-tray"}}).error(),
            "no tray icon with id \"main-tray\"");
}

// With no tray service, new fails and registers no id, so get_by_id answers null.
TEST_F(MenuTrayPluginTest, WithoutATrayServiceNewFailsAndKeepsNothing) {
  service->service = false;
  Answer made = call("plugin:tray|new", {{"id", "t"}});
  EXPECT_EQ(made.error(), "no tray service");
  EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "t"}}).value, nullptr);
}

// Icons read from files come later, on the main thread, as the client's
// loader answers paths. The calls wait on a real pool meanwhile; the test's
// thread is the main thread and turns the loop.
class LaterIcons : public MenuTrayPluginTest {
 protected:
  // Builds plugins whose loader records the thread it ran on and queues the real load instead of
  // finishing it, so an icon's done runs only when a test calls the queued entry; this comes
  // before the base SetUp, which hands the plugins to the harness.
  void SetUp() override {
    auto loader = [this](const framework::Invoke& call, const Json& icon, auto done) {
      loader_threads.push_back(std::this_thread::get_id());
      // Copies of call, icon and done are kept, so the queued load outlives this call.
      pending_icons.push_back([call, icon, done] { fake_icons(call, icon, done); });
    };
    // Replacing the fixture's plugins drops the ones made with fake_icons before they are ever set
    // up.
    menu = plugins::make_menu_plugin({model, menus, loader});
    tray = plugins::make_tray_plugin({model, service, loader, [this] { return next_id++; }});
    MenuTrayPluginTest::SetUp();
  }

  // Starts a command without waiting for it; the recorder collects the answer, and the call is
  // given the runtime so the command can wait on its pool.
  std::shared_ptr<CallRecorder> start(const std::string& key, Json body) {
    auto recorder = std::make_shared<CallRecorder>();
    auto& plugin = key.starts_with("plugin:menu|") ? *menu : *tray;
    // The command name is what follows the '|', e.g. "new" for "plugin:menu|new".
    plugin.run(key.substr(key.find('|') + 1),
               recorder->call(key, std::move(body), {nullptr, runtime, nullptr}));
    return recorder;
  }

  // Runs the main thread's work until `done` holds (or ten seconds pass).
  template <typename Done>
  bool turn_until(Done done) {
    // Runs posted main-thread work until done holds, answering false once ten seconds pass.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10); !done();) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Sleeps 2 ms only when no posted work ran, so the loop does not spin while the pool is
      // busy.
      if (harness.run_posted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::shared_ptr<framework::AsyncRuntime> runtime = std::make_shared<framework::AsyncRuntime>();
  std::vector<std::function<void()>> pending_icons;
  std::vector<std::thread::id> loader_threads;
};

TEST_F(LaterIcons, AMenuIsMadeOnTheMainThreadOnceItsIconArrives) {
  auto made = start("plugin:menu|new", Json::parse(R"({"kind":"menu","items":[
      {"kind":"icon","id":"pic","icon":{"w":2,"h":3}}]})"));
  // The loader is reached through the main thread's loop, so the icon is queued only after posted
  // work has run.
  ASSERT_TRUE(turn_until([&] { return !pending_icons.empty(); }));
  // Nothing is made before the icon arrives.
  EXPECT_EQ(model->size(), 0u) << "made before its icon came";
  // A short wait finds no answer yet.
  EXPECT_FALSE(made->wait_for(1, 0.1));
  // Finishing the queued load lets the command make the menu and answer.
  pending_icons[0]();
  ASSERT_TRUE(made->wait_for(1, 10));
  Answer answer = to_answer(made->only());
  ASSERT_TRUE(answer.ok) << answer.value;
  Answer items = call("plugin:menu|items", {{"rid", answer.value["rid"]}});
  EXPECT_EQ(model->node(items.value[0]["rid"])->icon->height, 3u);
  // The loader ran once, on the test's thread, which is the one turning the main loop.
  EXPECT_EQ(loader_threads, std::vector<std::thread::id>{std::this_thread::get_id()});

  // set_icon goes through the loader too, adding a second queued load.
  auto icon_set = start("plugin:menu|set_icon",
                        {{"rid", items.value[0]["rid"]}, {"icon", {{"w", 5}, {"h", 5}}}});
  ASSERT_TRUE(turn_until([&] { return pending_icons.size() == 2; }));
  pending_icons[1]();
  ASSERT_TRUE(icon_set->wait_for(1, 10));
  EXPECT_TRUE(to_answer(icon_set->only()).ok);
  EXPECT_EQ(model->node(items.value[0]["rid"])->icon->width, 5u);
}

TEST_F(LaterIcons, ATrayIdTakenWhileTheIconLoadedIsRefused) {
  // The first icon waits on its loader while holding no claim on id "t".
  auto first = start("plugin:tray|new", {{"id", "t"}, {"icon", {{"w", 1}, {"h", 1}}}});
  ASSERT_TRUE(turn_until([&] { return !pending_icons.empty(); }));
  // The second icon has no picture to load, so it completes and takes "t" first.
  auto second = start("plugin:tray|new", {{"id", "t"}});
  // wait_for with no timeout just checks for an answer while the loop turns.
  ASSERT_TRUE(turn_until([&] { return second->wait_for(1, 0); }));
  EXPECT_TRUE(to_answer(second->only()).ok);
  pending_icons[0]();
  ASSERT_TRUE(first->wait_for(1, 10));
  // When its icon arrives, the first finds "t" taken and is refused, leaving one icon shown.
  EXPECT_EQ(to_answer(first->only()).error(), "a tray icon with id \"t\" already exists");
  EXPECT_EQ(service->shown.size(), 1u);
}

}  // namespace
}  // namespace orvanel::testing
