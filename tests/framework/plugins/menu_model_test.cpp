// The toolkit-free menu model: descriptions checked whole before anything is
// made, the item tree's operations, and closing what a menu or a document made.
#include "framework/plugins/menu_model.h"

#include <gtest/gtest.h>

namespace orvanel::testing {
namespace {

using framework::Json;
namespace plugins = framework::plugins;
using plugins::MenuKind;

class MenuModelTest : public ::testing::Test {
 protected:
  // Parses value and builds it for the given document, recording a non-fatal failure and answering
  // 0 when either step fails; failures are recorded with EXPECT, as gtest's ASSERT macros cannot
  // be used in a function that returns a value.
  std::uint32_t create(const Json& value, framework::DocumentId document = 1) {
    std::vector<Json> icons;
    auto description = plugins::parse_description(value, icons, true);
    EXPECT_TRUE(description.ok()) << (description.ok() ? "" : description.error());
    // One empty image per icon the parse collected, so the picture list has the same length as the
    // icon list; no test here looks at an item's picture.
    std::vector<std::shared_ptr<const plugins::RgbaImage>> images(icons.size());
    auto rid = model.create(*description, images, document);
    EXPECT_TRUE(rid.ok()) << (rid.ok() ? "" : rid.error());
    return rid.ok() ? *rid : 0;
  }

  // Lists the string id of each direct child of menu, in order; menu must be open, since
  // node(menu) is dereferenced unchecked.
  std::vector<std::string> ids(std::uint32_t menu) {
    std::vector<std::string> out;
    for (auto child : model.node(menu)->children) out.push_back(model.node(child)->id);
    return out;
  }

  std::uint32_t next = 100;
  // The lambda captures this, so every id the model takes reads and bumps this fixture's next,
  // starting at 100, one per call, which makes node ids follow from the order nodes are made.
  plugins::MenuModel model{[this] { return next++; }};
};

// Each malformed description must fail with exactly the given message; note that the "menu" kind
// is refused inside "items", and a negative number is refused as an item id.
TEST(MenuDescription, RejectsMalformedDescriptionsWithTheirReason) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"("menu")", "a menu item must be an object or the id of an item"},
      {R"({"text":"x"})", "a menu item needs a \"kind\" text"},
      {R"({"kind":"window"})", "unknown menu item kind \"window\""},
      {R"({"kind":"item","text":5})", "\"text\" must be a text"},
      {R"({"kind":"item","enabled":"yes"})", "\"enabled\" must be true or false"},
      {R"({"kind":"predefined"})", "a predefined item needs an \"item\" text"},
      {R"({"kind":"predefined","item":"format_disk"})", "unknown predefined item \"format_disk\""},
      {R"({"kind":"item","items":[]})", "only a menu or a submenu has \"items\""},
      {R"({"kind":"menu","items":{"kind":"item"}})", "\"items\" must be a list"},
      {R"({"kind":"menu","items":[-3]})", "a menu item id must be a whole number"},
      {R"({"kind":"menu","items":[{"kind":"menu"}]})", "unknown menu item kind \"menu\""},
      {R"({"kind":"item","accelerator":"Ctrl+Hyper+K"})",
       "invalid accelerator \"Ctrl+Hyper+K\": unknown modifier \"Hyper\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::vector<Json> icons;
    auto parsed = plugins::parse_description(Json::parse(c.json), icons, true);
    // ASSERT stops the test at the first case that parses, since error() would then have nothing
    // to read.
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(MenuDescription, SurvivesHostileNestingAndSizes) {
  Json deep = {{"kind", "item"}, {"text", "leaf"}};
  // Each pass wraps the previous tree in one more submenu, leaving the leaf 200 submenus down.
  for (int i = 0; i < 200; ++i) deep = Json{{"kind", "submenu"}, {"items", Json::array({deep})}};
  std::vector<Json> icons;
  auto parsed = plugins::parse_description(Json{{"kind", "menu"}, {"items", {deep}}}, icons, true);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error(), "menus are nested too deeply");

  // Text of 5000 characters is refused even with the last argument false.
  auto long_text = plugins::parse_description(
      Json{{"kind", "item"}, {"text", std::string(5000, 'x')}}, icons, false);
  ASSERT_FALSE(long_text.ok());
  EXPECT_EQ(long_text.error(), "\"text\" is too long");
}

// CmdOrCtrl sets the same first flag as Ctrl, a lower-case key comes back upper-case, Esc becomes
// Escape, and a second plus after "Ctrl+" names the Plus key.
TEST(MenuAccelerator, ParsesModifiersAndKeysAndRejectsTheRest) {
  auto ctrl_shift_s = plugins::parse_accelerator("CmdOrCtrl+Shift+s");
  ASSERT_TRUE(ctrl_shift_s.ok());
  EXPECT_EQ(*ctrl_shift_s, (plugins::Accelerator{true, true, false, false, "S"}));
  EXPECT_EQ(*plugins::parse_accelerator("F11"),
            (plugins::Accelerator{false, false, false, false, "F11"}));
  EXPECT_EQ(*plugins::parse_accelerator("Alt+Esc"),
            (plugins::Accelerator{false, false, true, false, "Escape"}));
  EXPECT_EQ(*plugins::parse_accelerator("Ctrl++"),
            (plugins::Accelerator{true, false, false, false, "Plus"}));
  // Refused: no key at all, a trailing plus, a repeated modifier, F0 and F25, a key of two
  // letters, a non-ASCII letter, and "Ctrl++A".
  for (const char* bad :
       {"", "Ctrl+", "Ctrl+Ctrl+A", "F0", "F25", "Ctrl+AB", "Shift+Ü", "Ctrl++A"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(plugins::parse_accelerator(bad).ok());
  }
}

TEST_F(MenuModelTest, BuildsANestedMenuWithDefaultsAndPredefinedTexts) {
  std::uint32_t menu = create(Json::parse(R"({"kind":"menu","id":"bar","items":[
      {"kind":"submenu","id":"file","text":"File","items":[
        {"kind":"item","id":"open","text":"Open","accelerator":"Ctrl+O"},
        {"kind":"check","id":"wrap","text":"Wrap","checked":true},
        {"kind":"predefined","item":"quit"}]},
      {"kind":"item","text":"Plain","enabled":false}]})"));
  // Ids are drawn depth first: the menu takes the first, then file, open, wrap and the quit item,
  // so the plain item gets menu + 5 and, having no "id", is named "item-" plus its own number.
  EXPECT_EQ(ids(menu), (std::vector<std::string>{"file", "item-" + std::to_string(menu + 5)}));
  auto file = model.node(menu)->children[0];
  EXPECT_EQ(ids(file)[0], "open");
  // The quit item was given only its kind and name, so its text and accelerator are filled in by
  // the model.
  const auto* quit = model.node(model.node(file)->children[2]);
  EXPECT_EQ(quit->kind, MenuKind::predefined);
  EXPECT_EQ(quit->text, "Quit");
  EXPECT_EQ(quit->accelerator, "CmdOrCtrl+Q");
  EXPECT_TRUE(model.node(model.node(file)->children[1])->checked);
  EXPECT_FALSE(model.node(model.node(menu)->children[1])->enabled);
  // find searches submenus too and answers a result holding an optional id; the arrow reaches the
  // optional, which is empty when no item has that id.
  EXPECT_EQ(model.find(menu, "wrap")->value(), model.node(file)->children[1]);
  EXPECT_FALSE(model.find(menu, "missing")->has_value());
}

TEST_F(MenuModelTest, InsertRemoveAndRemoveAtKeepTheOrder) {
  std::uint32_t menu = create(Json::parse(R"({"kind":"menu","items":[{"kind":"item","id":"a"}]})"));
  std::uint32_t loose = create(Json::parse(R"({"kind":"item","id":"b"})"));
  std::vector<Json> icons;
  std::vector<plugins::MenuDescription::Child> children;
  // A number as a child names an already open node, here loose, while an object describes a new
  // one.
  children.push_back(plugins::parse_child(Json(loose), icons).value());
  children.push_back(
      plugins::parse_child(Json::parse(R"({"kind":"item","id":"c"})"), icons).value());
  // Position 0 puts both new children before "a", in the order given.
  ASSERT_TRUE(model.insert(menu, std::move(children), {}, 0, 1).ok());
  EXPECT_EQ(ids(menu), (std::vector<std::string>{"b", "c", "a"}));

  ASSERT_TRUE(model.remove(menu, loose).ok());
  EXPECT_EQ(ids(menu), (std::vector<std::string>{"c", "a"}));
  EXPECT_NE(model.node(loose), nullptr) << "a removed item stays open";
  auto again = model.remove(menu, loose);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "menu item " + std::to_string(loose) + " is not an item of menu " +
                               std::to_string(menu));

  // remove_at answers the id it took out; an index past the end is no error but an empty optional.
  auto removed = model.remove_at(menu, 1);
  ASSERT_TRUE(removed.ok() && removed->has_value());
  EXPECT_EQ(model.node(**removed)->id, "a");
  EXPECT_FALSE(model.remove_at(menu, 5)->has_value());
  EXPECT_EQ(ids(menu), (std::vector<std::string>{"c"}));
}

TEST_F(MenuModelTest, RefusesCyclesMenusAsItemsAndUnknownIdsWithoutChanging) {
  std::uint32_t menu = create(Json::parse(R"({"kind":"menu"})"));
  std::uint32_t outer =
      create(Json::parse(R"({"kind":"submenu","items":[{"kind":"submenu","id":"inner"}]})"));
  std::uint32_t inner = model.node(outer)->children[0];
  std::vector<Json> icons;
  // Tries to append one open node, by its id, to parent; each attempt below must fail and leave
  // both trees as they were.
  auto attempt = [&](std::uint32_t parent, std::uint32_t child) {
    std::vector<plugins::MenuDescription::Child> children;
    children.push_back(plugins::parse_child(Json(child), icons).value());
    return model.insert(parent, std::move(children), {}, std::nullopt, 1);
  };
  // outer already holds inner, so putting outer into inner, or into itself, would close a loop.
  EXPECT_EQ(attempt(inner, outer).error(), "a menu cannot contain itself");
  EXPECT_EQ(attempt(outer, outer).error(), "a menu cannot contain itself");
  // A node of kind menu may not become a child of another node.
  EXPECT_EQ(attempt(outer, menu).error(), "a menu cannot be an item of another menu");
  EXPECT_EQ(attempt(outer, 9999).error(), "menu item 9999 is not open");
  // After all four refusals outer still has its one child and inner none.
  EXPECT_EQ(model.node(outer)->children.size(), 1u);
  EXPECT_TRUE(model.node(inner)->children.empty());
}

TEST_F(MenuModelTest, ClosingAMenuClosesWhatItsDescriptionMadeUnlessHeldElsewhere) {
  std::uint32_t first = create(Json::parse(
      R"({"kind":"menu","items":[{"kind":"item","id":"own"},{"kind":"item","id":"shared"}]})"));
  std::uint32_t own = model.node(first)->children[0];
  std::uint32_t shared = model.node(first)->children[1];
  // The second menu takes the existing shared item by its id rather than a new copy.
  std::uint32_t second = create(Json{{"kind", "menu"}, {"items", {shared}}});
  // Closing first also closes own, which nothing else holds, but keeps shared, which second still
  // holds.
  ASSERT_TRUE(model.close(first));
  EXPECT_EQ(model.node(own), nullptr);
  EXPECT_NE(model.node(shared), nullptr);
  // Closing an item directly closes it even while another menu holds it, and a second close
  // answers false.
  ASSERT_TRUE(model.close(shared));
  EXPECT_TRUE(model.node(second)->children.empty()) << "a closed item leaves every menu";
  EXPECT_FALSE(model.close(shared));
}

TEST_F(MenuModelTest, ADocumentThatGoesTakesItsMenusAlong) {
  std::uint32_t kept = create(Json::parse(R"({"kind":"menu","items":[{"kind":"item"}]})"), 1);
  // Document 2's menu and its two items go; document 1's menu and its single item are the two
  // nodes left.
  create(Json::parse(R"({"kind":"menu","items":[{"kind":"item"},{"kind":"item"}]})"), 2);
  model.close_document(2);
  EXPECT_EQ(model.size(), 2u);
  EXPECT_NE(model.node(kept), nullptr);
}

TEST_F(MenuModelTest, AnItemSharedManyTimesOverIsWalkedOnce) {
  // Thirty submenus, each holding the next fifty times: walking every path
  // would never end.
  std::vector<std::uint32_t> chain;
  // Thirty loose submenus with ids s0 to s29.
  for (int i = 0; i < 30; ++i)
    chain.push_back(create(Json{{"kind", "submenu"}, {"id", "s" + std::to_string(i)}}));
  std::vector<Json> icons;
  // Links each submenu to the next fifty times, so the paths from s0 down to s29 number 50 to the
  // 29th power.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    std::vector<plugins::MenuDescription::Child> children;
    for (int copy = 0; copy < 50; ++copy)
      children.push_back(plugins::parse_child(Json(chain[i + 1]), icons).value());
    ASSERT_TRUE(model.insert(chain[i], std::move(children), {}, std::nullopt, 1).ok());
  }
  // Both a miss and a hit at the very bottom finish only if each node is visited once.
  EXPECT_FALSE(model.find(chain[0], "missing")->has_value());
  EXPECT_EQ(model.find(chain[0], "s29")->value(), chain[29]);
  EXPECT_TRUE(model.contains(chain[0], chain[29]));
  // Putting s0 under s29 would close a loop through the whole chain.
  std::vector<plugins::MenuDescription::Child> cycle;
  cycle.push_back(plugins::parse_child(Json(chain[0]), icons).value());
  EXPECT_EQ(model.insert(chain[29], std::move(cycle), {}, std::nullopt, 1).error(),
            "a menu cannot contain itself");
}

TEST_F(MenuModelTest, RefusesMoreNodesThanTheLimit) {
  Json items = Json::array();
  // kMaxMenuNodes items plus the menu itself makes one node more than the limit.
  for (std::size_t i = 0; i < plugins::kMaxMenuNodes; ++i) items.push_back(Json{{"kind", "item"}});
  std::vector<Json> icons;
  auto description =
      plugins::parse_description(Json{{"kind", "menu"}, {"items", items}}, icons, true);
  // The parse accepts this many items; the count is refused only when create is asked to make
  // them.
  ASSERT_TRUE(description.ok());
  auto rid = model.create(*description, {}, 1);
  ASSERT_FALSE(rid.ok());
  EXPECT_EQ(rid.error(), "too many menu items are open");
  // The refused create keeps none of the nodes it would have made.
  EXPECT_EQ(model.size(), 0u);
}

}  // namespace
}  // namespace orvanel::testing
