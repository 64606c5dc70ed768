/*
 * Turns page-supplied JSON into checked MenuDescription trees and keeps the live menus in
 * MenuModel, a map from rid to MenuNode in which children are lists of rids, so one node can sit
 * under several parents. parse_description and parse_child check the whole shape first, including
 * kinds, texts, flags and accelerators, and collect icon JSON in depth-first order for the caller
 * to load. create and insert then check counts, depth and existing children before build draws
 * rids from the IdSource and stores the nodes. close unlinks a node everywhere and cascades to the
 * children it created, and every mutation reports through changed.
 */
#include "framework/plugins/menu_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <utility>

#include "framework/text.h"

namespace orvanel::framework::plugins {
namespace {

// One row per wire name; kind_name and parse_kind scan the same table in opposite directions, so
// adding a kind means adding one row here.
struct KindName {
  MenuKind kind;
  std::string_view name;
};
// Six rows, one for each MenuKind value; order does not matter because both lookups scan the whole
// table.
constexpr std::array<KindName, 6> kKinds = {{{MenuKind::menu, "menu"},
                                             {MenuKind::submenu, "submenu"},
                                             {MenuKind::item, "item"},
                                             {MenuKind::check, "check"},
                                             {MenuKind::icon, "icon"},
                                             {MenuKind::predefined, "predefined"}}};

// Row of kPredefined: the wire name parse_predefined matches, plus the default text and
// accelerator build uses when the description gives none; an empty string means "none".
struct PredefinedInfo {
  Predefined action;
  std::string_view name;
  std::string_view text;
  std::string_view accelerator;
};
// The empty accelerators of maximize, separator and about become "no accelerator" through
// predefined_accelerator, and separator also has empty text.
constexpr std::array<PredefinedInfo, 13> kPredefined = {{
    {Predefined::copy, "copy", "Copy", "CmdOrCtrl+C"},
    {Predefined::cut, "cut", "Cut", "CmdOrCtrl+X"},
    {Predefined::paste, "paste", "Paste", "CmdOrCtrl+V"},
    {Predefined::select_all, "select_all", "Select All", "CmdOrCtrl+A"},
    {Predefined::undo, "undo", "Undo", "CmdOrCtrl+Z"},
    {Predefined::redo, "redo", "Redo", "CmdOrCtrl+Shift+Z"},
    {Predefined::separator, "separator", "", ""},
    {Predefined::minimize, "minimize", "Minimize", "CmdOrCtrl+M"},
    {Predefined::maximize, "maximize", "Maximize", ""},
    {Predefined::close_window, "close_window", "Close Window", "CmdOrCtrl+W"},
    {Predefined::quit, "quit", "Quit", "CmdOrCtrl+Q"},
    {Predefined::fullscreen, "fullscreen", "Toggle Full Screen", "F11"},
    {Predefined::about, "about", "About", ""},
}};

// A Predefined value missing from the table falls back to row 6, the separator row (copy is 0, cut
// 1 … redo 5), so callers always get a valid reference.
const PredefinedInfo& info(Predefined action) {
  for (const auto& entry : kPredefined)
    if (entry.action == action) return entry;
  return kPredefined[6];
}

// Spellings canonical_key accepts in any ASCII case and returns in exactly this casing; "Esc" and
// "Return" are aliased before this list is scanned.
constexpr std::array<std::string_view, 22> kNamedKeys = {
    "Space", "Tab",    "Enter",    "Escape", "Backspace", "Delete",   "Insert", "Home",
    "End",   "PageUp", "PageDown", "Up",     "Down",      "Left",     "Right",  "Plus",
    "Minus", "Equal",  "Comma",    "Period", "Slash",     "Backquote"};

// Letters are tested after lowering, so 'A'..'Z' and 'a'..'z' both pass; digits are tested on the
// original character.
bool is_ascii_alnum(char c) {
  const char lower = to_ascii_lower(c);
  return (lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9');
}

// Accelerator names are ASCII, read the same whatever locale GTK adopted.
std::optional<std::string> canonical_key(std::string_view key) {
  // A single ASCII letter or digit is the key itself, passed through to_ascii_upper to get the
  // stored form.
  if (key.size() == 1 && is_ascii_alnum(key[0])) return to_ascii_upper(key);
  // Function keys: 'F' or 'f' followed by one or two characters. "f5" gives "F5"; "F0" and "F05"
  // fail the leading-zero test, "F25" fails the range, "Fx" fails the digit test. Two digits at
  // most means number cannot overflow.
  if (key.size() >= 2 && key.size() <= 3 && (key[0] == 'F' || key[0] == 'f')) {
    int number = 0;
    for (char c : key.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24 && key[1] != '0') return "F" + std::to_string(number);
    return std::nullopt;
  }
  // Aliases are mapped before the named-key scan, so "ESC" is stored as "Escape" and "return" as
  // "Enter".
  if (equals_ignoring_ascii_case(key, "Esc")) return "Escape";
  if (equals_ignoring_ascii_case(key, "Return")) return "Enter";
  for (std::string_view name : kNamedKeys)
    if (equals_ignoring_ascii_case(key, name)) return std::string(name);
  return std::nullopt;
}

// Absent or null gives an empty string with present false, so callers leave their optional unset.
// A non-string, or a string longer than kMaxMenuText bytes, is an error naming the key. present is
// reset first because parse_at reuses one flag across several calls.
Result<std::string> text_member(const Json& object, const char* key, bool& present) {
  present = false;
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::string();
  if (!found->is_string()) return make_error(std::string("\"") + key + "\" must be a text");
  std::string text = found->get<std::string>();
  if (text.size() > kMaxMenuText) return make_error(std::string("\"") + key + "\" is too long");
  present = true;
  return text;
}

// Absent or null yields fallback; any JSON type other than boolean is an error, so 0 or "true" are
// rejected.
Result<bool> bool_member(const Json& object, const char* key, bool fallback) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return fallback;
  if (!found->is_boolean()) return make_error(std::string("\"") + key + "\" must be true or false");
  return found->get<bool>();
}

// Forward declaration, because parse_at and parse_child_at recurse into each other through
// "items".
Result<MenuDescription> parse_at(const Json& value, std::vector<Json>& icons, bool allow_top_menu,
                                 std::size_t depth);

// A number is the rid of an existing node: negative integers pass is_number_integer but fail
// is_number_unsigned, and values above UINT32_MAX are rejected, so -1 and 5000000000 both error.
// Anything else is parsed as a description at the same depth, with the kind "menu" refused.
Result<MenuDescription::Child> parse_child_at(const Json& value, std::vector<Json>& icons,
                                              std::size_t depth) {
  MenuDescription::Child child;
  if (value.is_number_unsigned() || value.is_number_integer()) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX)
      return make_error("a menu item id must be a whole number");
    child.existing = value.get<std::uint32_t>();
    return child;
  }
  auto described = parse_at(value, icons, false, depth);
  if (!described) return std::move(described).take_error();
  child.described = std::make_unique<MenuDescription>(std::move(described).value());
  return child;
}

Result<MenuDescription> parse_at(const Json& value, std::vector<Json>& icons, bool allow_top_menu,
                                 std::size_t depth) {
  // parse_description starts at depth 1 and each "items" level adds one, so with kMaxMenuDepth 16
  // an item on the 17th level is refused.
  if (depth > kMaxMenuDepth) return make_error("menus are nested too deeply");
  if (!value.is_object()) return make_error("a menu item must be an object or the id of an item");
  MenuDescription description;
  auto kind_value = value.find("kind");
  if (kind_value == value.end() || !kind_value->is_string())
    return make_error("a menu item needs a \"kind\" text");
  // The kind "menu" is admitted only at the top when allow_top_menu is set; elsewhere it is
  // reported as an unknown kind, the same as a misspelling.
  auto kind = parse_kind(kind_value->get<std::string>());
  if (!kind || (*kind == MenuKind::menu && !allow_top_menu))
    return make_error("unknown menu item kind \"" + kind_value->get<std::string>() + "\"");
  description.kind = *kind;

  bool present = false;
  auto id = text_member(value, "id", present);
  if (!id) return std::move(id).take_error();
  if (present) description.id = *id;
  auto text = text_member(value, "text", present);
  if (!text) return std::move(text).take_error();
  if (present) description.text = *text;
  auto enabled = bool_member(value, "enabled", true);
  if (!enabled) return std::move(enabled).take_error();
  description.enabled = *enabled;
  auto checked = bool_member(value, "checked", false);
  if (!checked) return std::move(checked).take_error();
  description.checked = *checked;
  // The accelerator is parsed only to reject bad text; the parsed form is discarded and the text
  // is kept as written.
  auto accelerator = text_member(value, "accelerator", present);
  if (!accelerator) return std::move(accelerator).take_error();
  if (present) {
    auto parsed = parse_accelerator(*accelerator);
    if (!parsed) return std::move(parsed).take_error();
    description.accelerator = *accelerator;
  }

  // Only predefined items read "item"; for every other kind, action keeps its separator default.
  if (description.kind == MenuKind::predefined) {
    auto action = value.find("item");
    if (action == value.end() || !action->is_string())
      return make_error("a predefined item needs an \"item\" text");
    auto parsed = parse_predefined(action->get<std::string>());
    if (!parsed)
      return make_error("unknown predefined item \"" + action->get<std::string>() + "\"");
    description.action = *parsed;
  }
  // "icon" is read only for icon items and ignored on other kinds. The index is the icon's
  // position in the shared list, so icons are numbered in parse order, parent before children: an
  // icon submenu holding two icon items gets 0, then 1 and 2.
  if (description.kind == MenuKind::icon) {
    auto icon = value.find("icon");
    if (icon != value.end() && !icon->is_null()) {
      description.icon = icons.size();
      icons.push_back(*icon);
    }
  }
  // A null "items" counts as absent. The kMaxMenuNodes cap here applies to one list before
  // recursing; create and insert check the total against the open nodes later.
  auto items = value.find("items");
  if (items != value.end() && !items->is_null()) {
    if (description.kind != MenuKind::menu && description.kind != MenuKind::submenu)
      return make_error("only a menu or a submenu has \"items\"");
    if (!items->is_array()) return make_error("\"items\" must be a list");
    if (items->size() > kMaxMenuNodes) return make_error("too many menu items");
    for (const auto& element : *items) {
      auto child = parse_child_at(element, icons, depth + 1);
      if (!child) return std::move(child).take_error();
      description.children.push_back(std::move(child).value());
    }
  }
  return description;
}

// An item may sit in several menus, so the tree is a graph with shared
// parts: each walk below looks at a node once, however many paths lead there.
std::size_t tree_depth(const std::map<std::uint32_t, MenuNode>& nodes, std::uint32_t rid,
                       std::size_t limit, std::map<std::uint32_t, std::size_t>& known) {
  // known memoises depth per rid, so a subtree shared by several menus is measured once.
  auto seen = known.find(rid);
  if (seen != known.end()) return seen->second;
  auto found = nodes.find(rid);
  // An unknown rid, or running out of limit, counts as a single level. This bounds the recursion,
  // and with limit L the result never exceeds L + 1, which is still enough to exceed the bound
  // check_children tests.
  if (found == nodes.end() || limit == 0) return 1;
  std::size_t deepest = 0;
  for (auto child : found->second.children)
    deepest = std::max(deepest, tree_depth(nodes, child, limit - 1, known));
  known[rid] = 1 + deepest;
  return 1 + deepest;
}

// Counts only described children; ids of existing nodes add nothing here, so a leaf or a menu
// holding only ids has depth 1.
std::size_t description_depth(const MenuDescription& description) {
  std::size_t deepest = 0;
  for (const auto& child : description.children)
    if (child.described) deepest = std::max(deepest, description_depth(*child.described));
  return 1 + deepest;
}

}  // namespace

// A value outside the table reads as "item".
std::string_view kind_name(MenuKind kind) {
  for (const auto& entry : kKinds)
    if (entry.kind == kind) return entry.name;
  return "item";
}

// Matching is exact and case-sensitive, unlike accelerator names: "Menu" is unknown.
std::optional<MenuKind> parse_kind(std::string_view name) {
  for (const auto& entry : kKinds)
    if (entry.name == name) return entry.kind;
  return std::nullopt;
}

// A value missing from kPredefined answers "separator", via info's fallback.
std::string_view predefined_name(Predefined action) { return info(action).name; }

// Case-sensitive exact match on the name column, so "Copy" is not recognised but "copy" is.
std::optional<Predefined> parse_predefined(std::string_view name) {
  for (const auto& entry : kPredefined)
    if (entry.name == name) return entry.action;
  return std::nullopt;
}

std::string_view predefined_text(Predefined action) { return info(action).text; }

// Turns the table's empty string into nullopt, so build gives maximize and about no accelerator
// unless the description supplies one.
std::optional<std::string> predefined_accelerator(Predefined action) {
  if (info(action).accelerator.empty()) return std::nullopt;
  return std::string(info(action).accelerator);
}

// Splits on '+': every part before the last must be a modifier, and the last part is the key.
// Trace "CmdOrCtrl+Shift+S": "CmdOrCtrl" sets control, "Shift" sets shift, and the final "S"
// becomes key "S". Errors quote at most the first 64 characters.
Result<Accelerator> parse_accelerator(std::string_view text) {
  auto invalid = [&](std::string_view why) {
    return make_error("invalid accelerator \"" + std::string(text.substr(0, 64)) +
                      "\": " + std::string(why));
  };
  // Text over 64 characters is rejected before splitting, which bounds the loop and the quoted
  // message.
  if (text.empty() || text.size() > 64)
    return invalid("expected modifiers and a key joined by \"+\"");
  Accelerator accelerator;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    // "Ctrl++" names the plus key.
    if (plus == start && plus + 1 == text.size()) plus = std::string_view::npos;
    std::string_view part =
        text.substr(start, plus == std::string_view::npos ? text.npos : plus - start);
    if (part.empty()) return invalid("an empty part");
    if (plus == std::string_view::npos) {
      // A lone "+" key is stored as "Plus", the same name as "Ctrl+Plus".
      auto key = part == "+" ? std::optional<std::string>("Plus") : canonical_key(part);
      if (!key) return invalid("unknown key \"" + std::string(part) + "\"");
      accelerator.key = *key;
      return accelerator;
    }
    // flag points at the Accelerator field this part names. All CmdOrCtrl spellings set control;
    // Super, Meta, Cmd and Command all set super; matching ignores ASCII case.
    bool* flag = nullptr;
    for (std::string_view name :
         {"Ctrl", "Control", "CmdOrCtrl", "CommandOrControl", "CmdOrControl", "CommandOrCtrl"})
      if (equals_ignoring_ascii_case(part, name)) flag = &accelerator.control;
    if (equals_ignoring_ascii_case(part, "Shift")) flag = &accelerator.shift;
    if (equals_ignoring_ascii_case(part, "Alt") || equals_ignoring_ascii_case(part, "Option"))
      flag = &accelerator.alt;
    for (std::string_view name : {"Super", "Meta", "Cmd", "Command"})
      if (equals_ignoring_ascii_case(part, name)) flag = &accelerator.super;
    if (flag == nullptr) return invalid("unknown modifier \"" + std::string(part) + "\"");
    // Aliases count as the same modifier, so "Ctrl+Control+A" fails here.
    if (*flag) return invalid("a modifier given twice");
    *flag = true;
    // Continues just past the '+' that ended this modifier.
    start = plus + 1;
  }
}

// The top description is depth 1, the level tree_depth and check_children also count from.
Result<MenuDescription> parse_description(const Json& value, std::vector<Json>& icons,
                                          bool allow_top_menu) {
  return parse_at(value, icons, allow_top_menu, 1);
}

// A child from an insert list starts at depth 1 too, and with allow_top_menu false it cannot be a
// "menu".
Result<MenuDescription::Child> parse_child(const Json& value, std::vector<Json>& icons) {
  return parse_child_at(value, icons, 1);
}

// build calls next_id once for each new node, parent before children.
MenuModel::MenuModel(IdSource next_id) : m_next_id(std::move(next_id)) {}

const MenuNode* MenuModel::node(std::uint32_t rid) const {
  auto found = m_nodes.find(rid);
  return found == m_nodes.end() ? nullptr : &found->second;
}

MenuNode* MenuModel::node(std::uint32_t rid) {
  auto found = m_nodes.find(rid);
  return found == m_nodes.end() ? nullptr : &found->second;
}

// Gives every command the same "is not open" wording for an unknown rid.
Result<MenuNode*> MenuModel::existing(std::uint32_t rid) {
  if (MenuNode* found = node(rid)) return found;
  return make_error("menu item " + std::to_string(rid) + " is not open");
}

// Errors from existing pass through unchanged; an open node of a kind without children gets its
// own message.
Result<MenuNode*> MenuModel::existing_menu(std::uint32_t rid) {
  auto found = existing(rid);
  if (found && !(*found)->has_children())
    return make_error("menu item " + std::to_string(rid) + " is not a menu or a submenu");
  return found;
}

// Iterative depth-first walk with a seen set, so shared or cyclic links still terminate. root
// itself counts as contained, and an unknown rid can still match but is not expanded.
bool MenuModel::contains(std::uint32_t root, std::uint32_t rid) const {
  std::set<std::uint32_t> seen;
  std::vector<std::uint32_t> stack{root};
  while (!stack.empty()) {
    std::uint32_t current = stack.back();
    stack.pop_back();
    if (current == rid) return true;
    if (!seen.insert(current).second) continue;
    if (const MenuNode* found = node(current))
      stack.insert(stack.end(), found->children.begin(), found->children.end());
  }
  return false;
}

// An unknown rid gives JSON null, which the replies in the menu plugin pass on as "nothing".
Json MenuModel::summary(std::uint32_t rid) const {
  const MenuNode* found = node(rid);
  if (!found) return nullptr;
  return Json{{"rid", found->rid}, {"id", found->id}, {"kind", kind_name(found->kind)}};
}

// Counts the node and its described descendants only; children given by id already occupy slots in
// m_nodes.
std::size_t MenuModel::count_new(const MenuDescription& description) const {
  std::size_t count = 1;
  for (const auto& child : description.children)
    if (child.described) count += count_new(*child.described);
  return count;
}

// Checks every child given by id before anything is built. depth is the level the children would
// sit at. Described children recurse with parent 0, since new nodes cannot yet hold parent.
// Example: create passes 2, so an existing submenu whose tree depth is 16 gives 18, over
// kMaxMenuDepth + 1 = 17, and is refused; depth 15 gives 17 and passes.
Result<void> MenuModel::check_children(std::uint32_t parent,
                                       const std::vector<MenuDescription::Child>& children,
                                       std::size_t depth) const {
  for (const auto& child : children) {
    if (child.described) {
      auto nested = check_children(0, child.described->children, depth + 1);
      if (!nested) return nested;
      continue;
    }
    const MenuNode* existing_child = node(*child.existing);
    if (!existing_child)
      return make_error("menu item " + std::to_string(*child.existing) + " is not open");
    if (existing_child->kind == MenuKind::menu)
      return make_error("a menu cannot be an item of another menu");
    // If the child already holds parent somewhere below it, linking it under parent would make
    // parent its own descendant.
    if (parent != 0 && contains(*child.existing, parent))
      return make_error("a menu cannot contain itself");
    // A fresh memo for each child, filled by tree_depth.
    std::map<std::uint32_t, std::size_t> known;
    if (depth + tree_depth(m_nodes, *child.existing, kMaxMenuDepth + 1, known) > kMaxMenuDepth + 1)
      return make_error("menus are nested too deeply");
  }
  return {};
}

// A child given by id is linked as it is, without being copied and with its owner unchanged, so
// closing the new parent does not close it; a described child is built with owner as its owner.
std::uint32_t MenuModel::attach(const MenuDescription::Child& child,
                                const std::vector<std::shared_ptr<const RgbaImage>>& icons,
                                std::uint32_t owner, DocumentId document) {
  if (child.existing) return *child.existing;
  return build(*child.described, icons, owner, document);
}

// Builds one node and, recursively, its described children, and answers the new rid. It assumes
// the checks in create or insert have passed, because nothing here can fail.
std::uint32_t MenuModel::build(const MenuDescription& description,
                               const std::vector<std::shared_ptr<const RgbaImage>>& icons,
                               std::uint32_t owner, DocumentId document) {
  std::uint32_t rid = m_next_id();
  MenuNode made;
  made.rid = rid;
  made.kind = description.kind;
  // Without a page id the node gets one from its kind and rid, e.g. "item-42".
  made.id =
      description.id.value_or(std::string(kind_name(description.kind)) + "-" + std::to_string(rid));
  made.enabled = description.enabled;
  // checked is kept only for check items; on other kinds a true "checked" is dropped.
  made.checked = description.kind == MenuKind::check && description.checked;
  made.action = description.action;
  made.owner = owner;
  made.document = document;
  // A predefined item takes its text and accelerator from kPredefined unless the description set
  // them; an explicit empty "text" still overrides the table.
  if (description.kind == MenuKind::predefined) {
    made.text = description.text.value_or(std::string(predefined_text(description.action)));
    made.accelerator = description.accelerator ? description.accelerator
                                               : predefined_accelerator(description.action);
  } else {
    made.text = description.text.value_or("");
    made.accelerator = description.accelerator;
  }
  // An index past the loaded icons leaves the node without an icon.
  if (description.icon && *description.icon < icons.size()) made.icon = icons[*description.icon];
  // The parent is stored before its children are built, and children are appended in description
  // order.
  m_nodes.emplace(rid, std::move(made));
  for (const auto& child : description.children) {
    std::uint32_t child_rid = attach(child, icons, rid, document);
    m_nodes.at(rid).children.push_back(child_rid);
  }
  return rid;
}

// Every check runs before build, so a refused description leaves m_nodes untouched. Children are
// checked at depth 2 because the new node is level 1, and top-level nodes have owner 0.
Result<std::uint32_t> MenuModel::create(const MenuDescription& description,
                                        const std::vector<std::shared_ptr<const RgbaImage>>& icons,
                                        DocumentId document) {
  if (m_nodes.size() + count_new(description) > kMaxMenuNodes)
    return make_error("too many menu items are open");
  auto checked = check_children(0, description.children, 2);
  if (!checked) return make_error(checked.error());
  return build(description, icons, 0, document);
}

// Checks limits, the parent's kind and cycles before attaching anything, so a refused call changes
// nothing.
Result<void> MenuModel::insert(std::uint32_t parent, std::vector<MenuDescription::Child> children,
                               const std::vector<std::shared_ptr<const RgbaImage>>& icons,
                               std::optional<std::size_t> position, DocumentId document) {
  auto menu = existing_menu(parent);
  if (!menu) return std::move(menu).take_error();
  std::size_t count = 0;
  std::size_t depth = 0;
  for (const auto& child : children)
    if (child.described) {
      count += count_new(*child.described);
      depth = std::max(depth, description_depth(*child.described));
    }
  if (m_nodes.size() + count > kMaxMenuNodes) return make_error("too many menu items are open");
  // The parent's own depth is not known from below; a rough bound suffices.
  if (depth > kMaxMenuDepth) return make_error("menus are nested too deeply");
  // Passing parent lets check_children refuse an existing child that already contains parent, e.g.
  // inserting a menu's own ancestor submenu into it.
  auto checked = check_children(parent, children, 2);
  if (!checked) return checked;
  // An absent position becomes SIZE_MAX and is clamped, so both absence and any position past the
  // end mean append: position 10 in a three-item menu inserts at 3. Incrementing at keeps the
  // children in the given order.
  std::size_t at = std::min(position.value_or(SIZE_MAX), (*menu)->children.size());
  for (const auto& child : children) {
    std::uint32_t rid = attach(child, icons, parent, document);
    auto& list = m_nodes.at(parent).children;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at++), rid);
  }
  // One notification for the parent covers all inserted children.
  changed(parent);
  return {};
}

// Unlinks only the first occurrence of child; a duplicate entry stays. The child node itself stays
// open.
Result<void> MenuModel::remove(std::uint32_t parent, std::uint32_t child) {
  auto menu = existing_menu(parent);
  if (!menu) return std::move(menu).take_error();
  auto& list = (*menu)->children;
  auto found = std::find(list.begin(), list.end(), child);
  if (found == list.end())
    return make_error("menu item " + std::to_string(child) + " is not an item of menu " +
                      std::to_string(parent));
  list.erase(found);
  changed(parent);
  return {};
}

// A position past the end is not an error: it answers an empty optional and sends no notification.
Result<std::optional<std::uint32_t>> MenuModel::remove_at(std::uint32_t parent,
                                                          std::size_t position) {
  auto menu = existing_menu(parent);
  if (!menu) return std::move(menu).take_error();
  auto& list = (*menu)->children;
  if (position >= list.size()) return std::optional<std::uint32_t>();
  std::uint32_t removed = list[position];
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
  changed(parent);
  return std::optional<std::uint32_t>(removed);
}

Result<std::optional<std::uint32_t>> MenuModel::find(std::uint32_t parent,
                                                     std::string_view id) const {
  const MenuNode* menu = node(parent);
  if (!menu) return make_error("menu item " + std::to_string(parent) + " is not open");
  // Depth first, each node once however many menus hold it.
  std::set<std::uint32_t> seen;
  // Children are pushed in reverse so the first child is popped first, giving pre-order, left to
  // right. parent itself is never compared with id.
  std::vector<std::uint32_t> stack(menu->children.rbegin(), menu->children.rend());
  while (!stack.empty()) {
    std::uint32_t rid = stack.back();
    stack.pop_back();
    if (!seen.insert(rid).second) continue;
    const MenuNode* current = node(rid);
    if (!current) continue;
    if (current->id == id) return std::optional<std::uint32_t>(rid);
    stack.insert(stack.end(), current->children.rbegin(), current->children.rend());
  }
  return std::optional<std::uint32_t>();
}

// Scans every node's child list, so the cost grows with the total number of links.
bool MenuModel::held_elsewhere(std::uint32_t rid) const {
  for (const auto& [other, entry] : m_nodes)
    if (std::find(entry.children.begin(), entry.children.end(), rid) != entry.children.end())
      return true;
  return false;
}

// Erases the node, strips it from every child list (std::erase removes all copies), then closes
// owned children that nothing else holds. Notifications are sent afterwards, to each former parent
// and then to rid, which is already gone.
bool MenuModel::close(std::uint32_t rid) {
  auto found = m_nodes.find(rid);
  if (found == m_nodes.end()) return false;
  // Children are moved out before the erase, which destroys the node holding them.
  std::vector<std::uint32_t> children = std::move(found->second.children);
  m_nodes.erase(found);
  std::vector<std::uint32_t> parents;
  for (auto& [other, entry] : m_nodes) {
    if (std::erase(entry.children, rid) > 0) parents.push_back(other);
  }
  for (auto child : children) {
    const MenuNode* owned = node(child);
    // Because rid has already been erased and unlinked, held_elsewhere sees only other menus.
    // Children added by id have another owner and stay open. node is looked up again each time, so
    // a child already closed by an earlier recursive close is skipped.
    if (owned && owned->owner == rid && !held_elsewhere(child)) close(child);
  }
  for (auto parent : parents) changed(parent);
  changed(rid);
  return true;
}

// Collects rids first because close erases from m_nodes. A rid already closed as some owner's
// child makes a later close return false, which is harmless here.
void MenuModel::close_document(DocumentId document) {
  std::vector<std::uint32_t> gone;
  for (const auto& [rid, entry] : m_nodes)
    if (entry.document == document) gone.push_back(rid);
  for (auto rid : gone) close(rid);
}

}  // namespace orvanel::framework::plugins
