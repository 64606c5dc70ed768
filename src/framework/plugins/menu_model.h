// The menus pages build, without a toolkit: menus, submenus and items, each a
// resource with an id, and the operations the "menu" and "tray" commands
// perform on them. A page describes what it wants as JSON (menu_plugin.h has
// the shapes); parse_description checks a description whole before anything
// is created, so a bad one leaves the model as it was. An item may sit in
// several menus; a menu never contains itself. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/channel.h"
#include "framework/json.h"
#include "framework/plugins/image_plugin.h"
#include "framework/result.h"

namespace orvanel::framework::plugins {

inline constexpr std::size_t kMaxMenuNodes = 4096;
inline constexpr std::size_t kMaxMenuDepth = 16;
inline constexpr std::size_t kMaxMenuText = 1024;

enum class MenuKind { menu, submenu, item, check, icon, predefined };

// What a predefined item does; its text and accelerator come with it.
enum class Predefined {
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  separator,
  minimize,
  maximize,
  close_window,
  quit,
  fullscreen,
  about
};

std::string_view kind_name(MenuKind kind);
std::optional<MenuKind> parse_kind(std::string_view name);
std::string_view predefined_name(Predefined action);
std::optional<Predefined> parse_predefined(std::string_view name);
// The text and accelerator an item of the action shows unless told otherwise.
std::string_view predefined_text(Predefined action);
std::optional<std::string> predefined_accelerator(Predefined action);

// A key combination as pages write it: modifiers and one key joined by "+",
// e.g. "CmdOrCtrl+Shift+S", "Alt+F4", "F11". "CmdOrCtrl" is Control here.
struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;  // "A".."Z", "0".."9", "F1".."F24" or a named key ("Space", "Delete" ...)

  bool operator==(const Accelerator&) const = default;
};
Result<Accelerator> parse_accelerator(std::string_view text);

struct MenuNode {
  std::uint32_t rid = 0;
  MenuKind kind = MenuKind::item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;  // as the page wrote it, checked
  std::shared_ptr<const RgbaImage> icon;
  Predefined action = Predefined::separator;  // predefined items only
  std::vector<std::uint32_t> children;        // menus and submenus only
  // The node whose description created this one, if any: closing it closes
  // this one too, unless another menu still holds it.
  std::uint32_t owner = 0;
  DocumentId document = kNoDocument;

  bool has_children() const { return kind == MenuKind::menu || kind == MenuKind::submenu; }
};

// A checked description, ready to be created. Icons are loaded beforehand and
// taken in the order the description lists them (depth first).
struct MenuDescription {
  MenuKind kind = MenuKind::item;
  std::optional<std::string> id;
  std::optional<std::string> text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::optional<std::size_t> icon;  // index into the loaded icons
  Predefined action = Predefined::separator;
  // For menus and submenus: new descriptions or ids of existing nodes.
  struct Child {
    std::optional<std::uint32_t> existing;
    std::unique_ptr<MenuDescription> described;
  };
  std::vector<Child> children;
};

// Parses one description; `icons` collects the icon values it names, in
// order, for the caller to load. `allow_top_menu` admits the kind "menu".
Result<MenuDescription> parse_description(const Json& value, std::vector<Json>& icons,
                                          bool allow_top_menu);
// One element of an "items" list: an id of an existing node or a description.
Result<MenuDescription::Child> parse_child(const Json& value, std::vector<Json>& icons);

class MenuModel {
 public:
  using IdSource = std::function<std::uint32_t()>;
  explicit MenuModel(IdSource next_id);

  // Creates the described node and its described children; existing
  // children are checked first. Answers the new node's id.
  Result<std::uint32_t> create(const MenuDescription& description,
                               const std::vector<std::shared_ptr<const RgbaImage>>& icons,
                               DocumentId document);
  // Adds children at `position` (the end when absent) of menu `parent`.
  Result<void> insert(std::uint32_t parent, std::vector<MenuDescription::Child> children,
                      const std::vector<std::shared_ptr<const RgbaImage>>& icons,
                      std::optional<std::size_t> position, DocumentId document);
  Result<void> remove(std::uint32_t parent, std::uint32_t child);
  // Answers the removed child's id, nothing when `position` is past the end.
  Result<std::optional<std::uint32_t>> remove_at(std::uint32_t parent, std::size_t position);
  // The first node with the page's `id` below `parent`, depth first.
  Result<std::optional<std::uint32_t>> find(std::uint32_t parent, std::string_view id) const;

  // Closes the node and what it created that nothing else holds; false for
  // an unknown id.
  bool close(std::uint32_t rid);
  // Closes every node the document created.
  void close_document(DocumentId document);

  const MenuNode* node(std::uint32_t rid) const;
  MenuNode* node(std::uint32_t rid);
  // The node or the error every command gives for an unknown id.
  Result<MenuNode*> existing(std::uint32_t rid);
  Result<MenuNode*> existing_menu(std::uint32_t rid);
  // Whether `rid` lies in the tree below `root` (or is it).
  bool contains(std::uint32_t root, std::uint32_t rid) const;
  // The node's short form as replies give it: {"rid", "id", "kind"}.
  Json summary(std::uint32_t rid) const;
  std::size_t size() const { return m_nodes.size(); }

  // Called after every change, with the node that changed.
  void on_change(std::function<void(std::uint32_t)> listener) { m_on_change = std::move(listener); }
  void changed(std::uint32_t rid) {
    if (m_on_change) m_on_change(rid);
  }

 private:
  Result<void> check_children(std::uint32_t parent,
                              const std::vector<MenuDescription::Child>& children,
                              std::size_t depth) const;
  std::size_t count_new(const MenuDescription& description) const;
  std::uint32_t build(const MenuDescription& description,
                      const std::vector<std::shared_ptr<const RgbaImage>>& icons,
                      std::uint32_t owner, DocumentId document);
  std::uint32_t attach(const MenuDescription::Child& child,
                       const std::vector<std::shared_ptr<const RgbaImage>>& icons,
                       std::uint32_t owner, DocumentId document);
  bool held_elsewhere(std::uint32_t rid) const;

  IdSource m_next_id;
  std::map<std::uint32_t, MenuNode> m_nodes;
  std::function<void(std::uint32_t)> m_on_change;
};

}  // namespace orvanel::framework::plugins
