/*
 * Keeps the open tray icons as a map from resource id to each icon's state and owning document,
 * and mirrors every change into the TrayBackend. Commands read their arguments, change the stored
 * state and then call the backend's create, update or remove. "new" and "set_icon" hand their
 * check and finish steps, with the main-thread poster and the icon loader, to the shared
 * on_main_with_icons helper. Backend events are stamped with the icon's id and rid and emitted on
 * the hub received in setup. An icon leaves the map through remove_by_id, close_resource or the
 * release of its document.
 */
#include "framework/plugins/tray_plugin.h"

#include <map>
#include <utility>

#include "framework/args.h"
#include "framework/events.h"
#include "framework/plugins/plugin_commands.h"

namespace orvanel::framework::plugins {
namespace {

using Images = std::vector<std::shared_ptr<const RgbaImage>>;

class TrayPlugin final : public Plugin {
 public:
  explicit TrayPlugin(TrayPluginParts parts) : Plugin("tray"), m_parts(std::move(parts)) {
    // Commands that may load an icon wait for it on the pool; the icons
    // are changed on the main thread either way.
    add_command("new", RunsOn::pool, [this](Invoke& call) { return create(call); });
    add_command("get_by_id", RunsOn::main, [this](Invoke& call) { return get_by_id(call); });
    add_command("remove_by_id", RunsOn::main, [this](Invoke& call) { return remove_by_id(call); });
    add_command("set_icon", RunsOn::pool, [this](Invoke& call) { return set_icon(call); });
    // menu_arg yields an empty optional when "menu" reads as no value, so the same call both sets
    // a menu and clears it.
    add_command("set_menu", RunsOn::main, [this](Invoke& call) {
      return update(call, [this](Invoke& c, TrayState& state) -> Result<void> {
        auto menu = menu_arg(c, "menu");
        if (!menu) return make_error(menu.error());
        state.menu = *menu;
        return {};
      });
    });
    add_command("set_tooltip", RunsOn::main,
                [this](Invoke& call) { return set_text(call, "tooltip", &TrayState::tooltip); });
    add_command("set_title", RunsOn::main,
                [this](Invoke& call) { return set_text(call, "title", &TrayState::title); });
    add_command("set_temp_dir_path", RunsOn::main,
                [this](Invoke& call) { return set_text(call, "path", &TrayState::temp_dir_path); });
    add_command("set_visible", RunsOn::main,
                [this](Invoke& call) { return set_flag(call, "visible", &TrayState::visible); });
    add_command("set_show_menu_on_left_click", RunsOn::main, [this](Invoke& call) {
      return set_flag(call, "show", &TrayState::menu_on_left_click);
    });
    add_command("set_icon_as_template", RunsOn::main, [this](Invoke& call) {
      return set_flag(call, "asTemplate", &TrayState::icon_as_template);
    });
    // Registered in the constructor, so the backend may report before setup has run; event() drops
    // those reports while m_events is still empty.
    m_parts.backend->on_event(
        [this](std::uint32_t rid, Json details) { event(rid, std::move(details)); });
  }

  // m_post_to_main is what lets "new" and "set_icon", running on the pool, finish on the main
  // thread.
  Result<void> setup(PluginContext& context) override {
    m_events = context.events;
    m_post_to_main = context.post_to_main;
    return {};
  }

  // Returns false for a rid this group does not hold, so rids of other groups pass through
  // untouched. The backend drops the icon before the map entry goes.
  bool close_resource(std::uint32_t rid) override {
    auto found = m_icons.find(rid);
    if (found == m_icons.end()) return false;
    m_parts.backend->remove(rid);
    m_icons.erase(found);
    return true;
  }

  // erase returns the next iterator, so the loop advances only when nothing was removed and no
  // entry is skipped.
  void release_document(DocumentId document) override {
    for (auto it = m_icons.begin(); it != m_icons.end();) {
      if (it->second.document == document) {
        m_parts.backend->remove(it->first);
        it = m_icons.erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  struct Icon {
    TrayState state;
    DocumentId document = kNoDocument;
  };

  // Three outcomes: an argument reading as no value gives an empty optional (no menu); an id
  // naming an open node of kind menu gives that id; anything else is an error. A node of another
  // kind is refused even though it is open.
  Result<std::optional<std::uint32_t>> menu_arg(const Invoke& call, const char* key) {
    auto value = get_arg<std::optional<Json>>(call, key);
    if (!value) return std::move(value).take_error();
    if (!*value) return std::optional<std::uint32_t>();
    auto rid = get_id_arg(call, key);
    if (!rid) return std::move(rid).take_error();
    const MenuNode* node = m_parts.menus->node(*rid);
    if (!node || node->kind != MenuKind::menu)
      return make_error("menu " + std::to_string(*rid) + " is not open");
    return std::optional<std::uint32_t>(*rid);
  }

  // Linear scan that returns the first match; ids stay unique because "new" refuses a taken id,
  // and no command changes an id afterwards.
  const Icon* by_id(std::string_view id) const {
    for (const auto& [rid, icon] : m_icons)
      if (icon.state.id == id) return &icon;
    return nullptr;
  }

  std::optional<std::uint32_t> rid_of(std::string_view id) const {
    for (const auto& [rid, icon] : m_icons)
      if (icon.state.id == id) return rid;
    return std::nullopt;
  }

  // Binds this plugin's poster and icon loader so that each command only supplies its icons, check
  // and finish.
  CommandResult on_main_with_icons(const Invoke& call, std::vector<Json> icons,
                                   std::function<Result<void>()> check,
                                   std::function<Result<Json>(const Images&)> finish) {
    return plugins::on_main_with_icons(call, m_post_to_main, m_parts.icons, std::move(icons),
                                       std::move(check), std::move(finish));
  }

  // Reads every argument up front, so a malformed one fails before any picture is loaded. Flags
  // fall back to visible and menu on left click, and to no template icon.
  CommandResult create(Invoke& call) {
    TrayState state;
    auto id = get_arg<std::optional<std::string>>(call, "id");
    if (!id) return std::move(id).take_error();
    for (auto [key, field] :
         {std::pair{"tooltip", &TrayState::tooltip}, std::pair{"title", &TrayState::title},
          std::pair{"tempDirPath", &TrayState::temp_dir_path}}) {
      auto text = get_arg<std::optional<std::string>>(call, key);
      if (!text) return std::move(text).take_error();
      state.*field = *text;
    }
    for (auto [key, field, fallback] :
         {std::tuple{"visible", &TrayState::visible, true},
          std::tuple{"showMenuOnLeftClick", &TrayState::menu_on_left_click, true},
          std::tuple{"iconAsTemplate", &TrayState::icon_as_template, false}}) {
      auto flag = get_arg<std::optional<bool>>(call, key);
      if (!flag) return std::move(flag).take_error();
      state.*field = flag->value_or(fallback);
    }
    // Whether the menu is open is for the main thread to tell; its argument
    // is checked here.
    auto menu_value = get_arg<std::optional<Json>>(call, "menu");
    if (!menu_value) return std::move(menu_value).take_error();
    if (*menu_value) {
      auto menu_id = get_id_arg(call, "menu");
      if (!menu_id) return std::move(menu_id).take_error();
    }
    // The picture arguments, to be loaded by the helper; an empty list leaves the icon without a
    // picture.
    auto icons = optional_icon_arg(call);
    if (!icons) return std::move(icons).take_error();
    std::optional<std::string> wanted_id = *id;
    // Shared so that check and finish, captured separately, fill in one state: check sets the
    // menu, finish sets the id and the picture.
    auto shared = std::make_shared<TrayState>(std::move(state));
    // Runs the checks that depend on main-thread state: the menu must be open, the id free, and
    // fewer than kMaxTrayIcons icons open (with 64 open the 65th "new" fails).
    auto check = [this, call, wanted_id, shared]() -> Result<void> {
      auto menu = menu_arg(call, "menu");
      if (!menu) return make_error(menu.error());
      shared->menu = *menu;
      if (wanted_id && by_id(*wanted_id))
        return make_error("a tray icon with id \"" + *wanted_id + "\" already exists");
      if (m_icons.size() >= kMaxTrayIcons) return make_error("too many tray icons are open");
      return {};
    };
    auto finish = [this, document = call.message.document, shared,
                   wanted_id](const Images& images) -> Result<Json> {
      // Another icon may have taken the id while this one loaded.
      if (wanted_id && by_id(*wanted_id))
        return make_error("a tray icon with id \"" + *wanted_id + "\" already exists");
      // The rid is drawn before the backend is asked, so a failed create uses up a rid without
      // recording an icon.
      std::uint32_t rid = m_parts.next_id();
      // Without an "id" the name comes from the rid: rid 7 gives "tray-7".
      shared->id = wanted_id.value_or("tray-" + std::to_string(rid));
      // Only the first loaded image is used.
      if (!images.empty()) shared->icon = images.front();
      auto shown = m_parts.backend->create(rid, *shared);
      if (!shown) return make_error(shown.error());
      // Recorded only once the backend has shown the icon, so the map never holds an icon the
      // desktop refused.
      m_icons[rid] = Icon{*shared, document};
      return Json{{"rid", rid}, {"id", shared->id}};
    };
    return on_main_with_icons(call, std::move(*icons), check, finish);
  }

  // An unknown id answers null rather than an error, unlike remove_by_id.
  CommandResult get_by_id(Invoke& call) {
    auto id = get_arg<std::string>(call, "id");
    if (!id) return std::move(id).take_error();
    auto rid = rid_of(*id);
    return rid ? Json{{"rid", *rid}, {"id", *id}} : Json(nullptr);
  }

  CommandResult remove_by_id(Invoke& call) {
    auto id = get_arg<std::string>(call, "id");
    if (!id) return std::move(id).take_error();
    auto rid = rid_of(*id);
    if (!rid) return make_error("no tray icon with id \"" + *id + "\"");
    close_resource(*rid);
    return nullptr;
  }

  // Applies the change to the stored state in place and then sends the whole state to the backend.
  // The change lambdas assign only after their argument parsed, so a failed change leaves the
  // state and the backend as they were.
  template <typename Change>
  CommandResult update(Invoke& call, Change change) {
    auto rid = get_id_arg(call, "rid");
    if (!rid) return std::move(rid).take_error();
    auto found = m_icons.find(*rid);
    if (found == m_icons.end())
      return make_error("tray icon " + std::to_string(*rid) + " is not open");
    auto changed = change(call, found->second.state);
    if (!changed) return make_error(changed.error());
    m_parts.backend->update(*rid, found->second.state);
    return nullptr;
  }

  // The argument is read as optional, so a value that reads as none stores an empty optional and
  // clears the field.
  CommandResult set_text(Invoke& call, const char* key,
                         std::optional<std::string> TrayState::*field) {
    return update(call, [key, field](Invoke& c, TrayState& state) -> Result<void> {
      auto text = get_arg<std::optional<std::string>>(c, key);
      if (!text) return make_error(text.error());
      state.*field = *text;
      return {};
    });
  }

  // Unlike "new", where flags are optional with defaults, here the boolean is required.
  CommandResult set_flag(Invoke& call, const char* key, bool TrayState::*field) {
    return update(call, [key, field](Invoke& c, TrayState& state) -> Result<void> {
      auto flag = get_arg<bool>(c, key);
      if (!flag) return make_error(flag.error());
      state.*field = *flag;
      return {};
    });
  }

  // The rid is checked only for its form here; whether it is open is decided in finish, which
  // looks it up again because the icon may be removed while its picture loads.
  CommandResult set_icon(Invoke& call) {
    auto rid = get_id_arg(call, "rid");
    if (!rid) return std::move(rid).take_error();
    auto icons = optional_icon_arg(call);
    if (!icons) return std::move(icons).take_error();
    std::uint32_t target = *rid;
    return on_main_with_icons(
        call, std::move(*icons), nullptr, [this, target](const Images& images) -> Result<Json> {
          auto found = m_icons.find(target);
          if (found == m_icons.end())
            return make_error("tray icon " + std::to_string(target) + " is not open");
          // No image clears the icon rather than keeping the old one.
          found->second.state.icon = images.empty() ? nullptr : images.front();
          m_parts.backend->update(target, found->second.state);
          return Json(nullptr);
        });
  }

  // Reports for rids no longer in the map, such as an icon already removed, are dropped.
  void event(std::uint32_t rid, Json details) {
    auto found = m_icons.find(rid);
    if (found == m_icons.end() || !m_events) return;
    details["id"] = found->second.state.id;
    details["rid"] = rid;
    m_events->emit(std::string(kTrayEvent), details);
  }

  TrayPluginParts m_parts;
  std::shared_ptr<EventHub> m_events;
  MainPoster m_post_to_main;
  std::map<std::uint32_t, Icon> m_icons;
};

}  // namespace

std::unique_ptr<Plugin> make_tray_plugin(TrayPluginParts parts) {
  return std::make_unique<TrayPlugin>(std::move(parts));
}

}  // namespace orvanel::framework::plugins
