#include "framework/plugins/tray_plugin.h"

#include <map>
#include <utility>

#include "framework/args.h"
#include "framework/events.h"
#include "framework/plugins/plugin_commands.h"

namespace orvanel::framework::plugins {
namespace {

using Images = std::vector<std::shared_ptr<const RgbaImage>>;

class TrayPlugin final : public CommandPlugin {
 public:
  explicit TrayPlugin(TrayPluginParts parts) : CommandPlugin("tray"), m_parts(std::move(parts)) {
    add_command("new", [this](Invoke& call) { create(call); });
    add_command("get_by_id", [this](Invoke& call) { get_by_id(call); });
    add_command("remove_by_id", [this](Invoke& call) { remove_by_id(call); });
    add_command("set_icon", [this](Invoke& call) { set_icon(call); });
    add_command("set_menu", [this](Invoke& call) {
      update(call, [this](Invoke& c, TrayState& state) -> Result<void> {
        auto menu = menu_arg(c, "menu");
        if (!menu) return make_error(menu.error());
        state.menu = *menu;
        return {};
      });
    });
    add_command("set_tooltip", [this](Invoke& call) { set_text(call, "tooltip", &TrayState::tooltip); });
    add_command("set_title", [this](Invoke& call) { set_text(call, "title", &TrayState::title); });
    add_command("set_temp_dir_path", [this](Invoke& call) { set_text(call, "path", &TrayState::temp_dir_path); });
    add_command("set_visible", [this](Invoke& call) { set_flag(call, "visible", &TrayState::visible); });
    add_command("set_show_menu_on_left_click",
                [this](Invoke& call) { set_flag(call, "show", &TrayState::menu_on_left_click); });
    add_command("set_icon_as_template",
                [this](Invoke& call) { set_flag(call, "asTemplate", &TrayState::icon_as_template); });
    m_parts.backend->on_event([this](std::uint32_t rid, Json details) { event(rid, std::move(details)); });
  }

  Result<void> setup(PluginContext& context) override {
    m_events = context.events;
    return {};
  }

  bool close_resource(std::uint32_t rid) override {
    auto found = m_icons.find(rid);
    if (found == m_icons.end()) return false;
    m_parts.backend->remove(rid);
    m_icons.erase(found);
    return true;
  }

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

  Result<std::optional<std::uint32_t>> menu_arg(const Invoke& call, const char* key) {
    auto value = get_arg<std::optional<Json>>(call, key);
    if (!value) return std::move(value).take_error();
    if (!*value) return std::optional<std::uint32_t>();
    auto rid = get_id_arg(call, key);
    if (!rid) return std::move(rid).take_error();
    const MenuNode* node = m_parts.menus->node(*rid);
    if (!node || node->kind != MenuKind::menu) return make_error("menu " + std::to_string(*rid) + " is not open");
    return std::optional<std::uint32_t>(*rid);
  }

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

  void create(Invoke& call) {
    TrayState state;
    auto id = get_arg<std::optional<std::string>>(call, "id");
    if (!ok_or_reject(call, id)) return;
    for (auto [key, field] : {std::pair{"tooltip", &TrayState::tooltip}, std::pair{"title", &TrayState::title},
                              std::pair{"tempDirPath", &TrayState::temp_dir_path}}) {
      auto text = get_arg<std::optional<std::string>>(call, key);
      if (!ok_or_reject(call, text)) return;
      state.*field = *text;
    }
    for (auto [key, field, fallback] :
         {std::tuple{"visible", &TrayState::visible, true},
          std::tuple{"showMenuOnLeftClick", &TrayState::menu_on_left_click, true},
          std::tuple{"iconAsTemplate", &TrayState::icon_as_template, false}}) {
      auto flag = get_arg<std::optional<bool>>(call, key);
      if (!ok_or_reject(call, flag)) return;
      state.*field = flag->value_or(fallback);
    }
    auto menu = menu_arg(call, "menu");
    if (!ok_or_reject(call, menu)) return;
    state.menu = *menu;
    auto icon = get_arg<std::optional<Json>>(call, "icon");
    if (!ok_or_reject(call, icon)) return;
    if (*id && by_id(**id)) return call.resolver.reject("a tray icon with id \"" + **id + "\" already exists");
    if (m_icons.size() >= kMaxTrayIcons) return call.resolver.reject("too many tray icons are open");

    std::vector<Json> icons;
    if (*icon) icons.push_back(**icon);
    std::optional<std::string> wanted_id = *id;
    load_icons(m_parts.icons, call, std::move(icons),
               [this, call, state = std::move(state), wanted_id](Result<Images> images) mutable {
                 if (!ok_or_reject(call, images)) return;
                 // Another icon may have taken the id while this one loaded.
                 if (wanted_id && by_id(*wanted_id))
                   return call.resolver.reject("a tray icon with id \"" + *wanted_id + "\" already exists");
                 std::uint32_t rid = m_parts.next_id();
                 state.id = wanted_id.value_or("tray-" + std::to_string(rid));
                 if (!images->empty()) state.icon = images->front();
                 auto shown = m_parts.backend->create(rid, state);
                 if (!ok_or_reject(call, shown)) return;
                 m_icons[rid] = Icon{std::move(state), call.message.document};
                 call.resolver.resolve(Json{{"rid", rid}, {"id", m_icons[rid].state.id}});
               });
  }

  void get_by_id(Invoke& call) {
    auto id = get_arg<std::string>(call, "id");
    if (!ok_or_reject(call, id)) return;
    auto rid = rid_of(*id);
    call.resolver.resolve(rid ? Json{{"rid", *rid}, {"id", *id}} : Json(nullptr));
  }

  void remove_by_id(Invoke& call) {
    auto id = get_arg<std::string>(call, "id");
    if (!ok_or_reject(call, id)) return;
    auto rid = rid_of(*id);
    if (!rid) return call.resolver.reject("no tray icon with id \"" + *id + "\"");
    close_resource(*rid);
    call.resolver.resolve(nullptr);
  }

  template <typename Change>
  void update(Invoke& call, Change change) {
    auto rid = get_id_arg(call, "rid");
    if (!ok_or_reject(call, rid)) return;
    auto found = m_icons.find(*rid);
    if (found == m_icons.end()) return call.resolver.reject("tray icon " + std::to_string(*rid) + " is not open");
    auto changed = change(call, found->second.state);
    if (!ok_or_reject(call, changed)) return;
    m_parts.backend->update(*rid, found->second.state);
    call.resolver.resolve(nullptr);
  }

  void set_text(Invoke& call, const char* key, std::optional<std::string> TrayState::*field) {
    update(call, [key, field](Invoke& c, TrayState& state) -> Result<void> {
      auto text = get_arg<std::optional<std::string>>(c, key);
      if (!text) return make_error(text.error());
      state.*field = *text;
      return {};
    });
  }

  void set_flag(Invoke& call, const char* key, bool TrayState::*field) {
    update(call, [key, field](Invoke& c, TrayState& state) -> Result<void> {
      auto flag = get_arg<bool>(c, key);
      if (!flag) return make_error(flag.error());
      state.*field = *flag;
      return {};
    });
  }

  void set_icon(Invoke& call) {
    auto rid = get_id_arg(call, "rid");
    if (!ok_or_reject(call, rid)) return;
    auto icon = get_arg<std::optional<Json>>(call, "icon");
    if (!ok_or_reject(call, icon)) return;
    std::vector<Json> icons;
    if (*icon) icons.push_back(**icon);
    std::uint32_t target = *rid;
    load_icons(m_parts.icons, call, std::move(icons), [this, call, target](Result<Images> images) {
      if (!ok_or_reject(call, images)) return;
      auto found = m_icons.find(target);
      if (found == m_icons.end()) return call.resolver.reject("tray icon " + std::to_string(target) + " is not open");
      found->second.state.icon = images->empty() ? nullptr : images->front();
      m_parts.backend->update(target, found->second.state);
      call.resolver.resolve(nullptr);
    });
  }

  void event(std::uint32_t rid, Json details) {
    auto found = m_icons.find(rid);
    if (found == m_icons.end() || !m_events) return;
    details["id"] = found->second.state.id;
    details["rid"] = rid;
    m_events->emit(std::string(kTrayEvent), details);
  }

  TrayPluginParts m_parts;
  std::shared_ptr<EventHub> m_events;
  std::map<std::uint32_t, Icon> m_icons;
};

}  // namespace

std::unique_ptr<Plugin> make_tray_plugin(TrayPluginParts parts) {
  return std::make_unique<TrayPlugin>(std::move(parts));
}

}  // namespace orvanel::framework::plugins
