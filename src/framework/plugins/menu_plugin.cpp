#include "framework/plugins/menu_plugin.h"

#include <map>
#include <utility>

#include "framework/args.h"
#include "framework/events.h"
#include "framework/plugins/plugin_commands.h"

namespace orvanel::framework::plugins {
namespace {

using Images = std::vector<std::shared_ptr<const RgbaImage>>;

void load_next(std::shared_ptr<const IconLoader> loader, Invoke call, std::shared_ptr<std::vector<Json>> icons,
               std::shared_ptr<Images> loaded,
               std::shared_ptr<std::function<void(Result<Images>)>> done) {
  if (loaded->size() == icons->size()) {
    (*done)(std::move(*loaded));
    return;
  }
  const Json& icon = (*icons)[loaded->size()];
  (*loader)(call, icon, [loader, call, icons, loaded, done](Result<std::shared_ptr<const RgbaImage>> image) {
    if (!image) {
      (*done)(std::move(image).take_error());
      return;
    }
    loaded->push_back(std::move(image).value());
    load_next(loader, call, icons, loaded, done);
  });
}

class MenuPlugin final : public CommandPlugin {
 public:
  explicit MenuPlugin(MenuPluginParts parts)
      : CommandPlugin("menu"), m_model(std::move(parts.model)), m_backend(std::move(parts.backend)),
        m_icons(std::move(parts.icons)) {
    add_command("new", [this](Invoke& call) { create(call); });
    add_command("create_default", [this](Invoke& call) { create_default(call); });
    add_command("append", [this](Invoke& call) { insert(call, Where::end); });
    add_command("prepend", [this](Invoke& call) { insert(call, Where::start); });
    add_command("insert", [this](Invoke& call) { insert(call, Where::position); });
    add_command("remove", [this](Invoke& call) { remove(call); });
    add_command("remove_at", [this](Invoke& call) { remove_at(call); });
    add_command("items", [this](Invoke& call) { items(call); });
    add_command("get", [this](Invoke& call) { get(call); });
    add_command("popup", [this](Invoke& call) { popup(call); });
    add_command("set_as_window_menu", [this](Invoke& call) { set_window_menu(call); });
    add_command("set_as_app_menu", [this](Invoke& call) { set_window_menu(call); });
    for (const char* mac_only : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"}) {
      add_command(mac_only, [mac_only](Invoke& call) {
        call.resolver.reject(std::string(mac_only) + " does nothing on this platform: only macOS has that menu");
      });
    }
    add_command("text", [this](Invoke& call) {
      with_node(call, [](MenuNode& node, Invoke& c) { c.resolver.resolve(node.text); });
    });
    add_command("set_text", [this](Invoke& call) { set_text(call); });
    add_command("is_enabled", [this](Invoke& call) {
      with_node(call, [](MenuNode& node, Invoke& c) { c.resolver.resolve(node.enabled); });
    });
    add_command("set_enabled", [this](Invoke& call) { set_flag(call, "enabled", &MenuNode::enabled); });
    add_command("is_checked", [this](Invoke& call) {
      with_node(call, [](MenuNode& node, Invoke& c) {
        if (node.kind != MenuKind::check) return c.resolver.reject(not_a_check(node));
        c.resolver.resolve(node.checked);
      });
    });
    add_command("set_checked", [this](Invoke& call) { set_flag(call, "checked", &MenuNode::checked); });
    add_command("set_accelerator", [this](Invoke& call) { set_accelerator(call); });
    add_command("set_icon", [this](Invoke& call) { set_icon(call); });

    m_backend->on_activate([this](std::uint32_t rid) { activated(rid); });
    m_model->on_change([this](std::uint32_t rid) { changed(rid); });
  }

  Result<void> setup(PluginContext& context) override {
    m_events = context.events;
    m_app_name = context.config.product_name.value_or(context.package.name);
    return {};
  }

  bool close_resource(std::uint32_t rid) override { return m_model->close(rid); }

  void release_document(DocumentId document) override { m_model->close_document(document); }

 private:
  enum class Where { start, end, position };

  static std::string not_a_check(const MenuNode& node) {
    return "menu item " + std::to_string(node.rid) + " is not a check item";
  }

  template <typename Action>
  void with_node(Invoke& call, Action action) {
    auto rid = get_id_arg(call, "rid");
    if (!ok_or_reject(call, rid)) return;
    auto node = m_model->existing(*rid);
    if (!ok_or_reject(call, node)) return;
    action(**node, call);
  }

  void create_from(Invoke& call, const Json& value) {
    std::vector<Json> icons;
    auto description = parse_description(value, icons, true);
    if (!ok_or_reject(call, description)) return;
    auto shared = std::make_shared<MenuDescription>(std::move(description).value());
    load_icons(m_icons, call, std::move(icons), [this, call, shared](Result<Images> images) {
      if (!ok_or_reject(call, images)) return;
      auto rid = m_model->create(*shared, *images, call.message.document);
      if (!ok_or_reject(call, rid)) return;
      call.resolver.resolve(m_model->summary(*rid));
    });
  }

  void create(Invoke& call) {
    const Json* body = std::get_if<Json>(&call.message.body);
    if (!body) return call.resolver.reject("a menu description must be a JSON object");
    create_from(call, *body);
  }

  void create_default(Invoke& call) { create_from(call, default_menu_description(m_app_name)); }

  void insert(Invoke& call, Where where) {
    auto rid = get_id_arg(call, "rid");
    if (!ok_or_reject(call, rid)) return;
    auto list = get_arg<Json>(call, "items");
    if (!ok_or_reject(call, list)) return;
    std::optional<std::size_t> position;
    if (where == Where::start) position = 0;
    if (where == Where::position) {
      auto at = get_id_arg(call, "position");
      if (!ok_or_reject(call, at)) return;
      position = *at;
    }
    // A single item may come without its list.
    Json items = list->is_array() ? std::move(*list) : Json::array({std::move(*list)});
    if (items.size() > kMaxMenuNodes) return call.resolver.reject("too many menu items");
    std::vector<Json> icons;
    auto children = std::make_shared<std::vector<MenuDescription::Child>>();
    for (const auto& element : items) {
      auto child = parse_child(element, icons);
      if (!ok_or_reject(call, child)) return;
      children->push_back(std::move(child).value());
    }
    std::uint32_t parent = *rid;
    load_icons(m_icons, call, std::move(icons), [this, call, children, parent, position](Result<Images> images) {
      if (!ok_or_reject(call, images)) return;
      auto done = m_model->insert(parent, std::move(*children), *images, position, call.message.document);
      if (!ok_or_reject(call, done)) return;
      call.resolver.resolve(nullptr);
    });
  }

  void remove(Invoke& call) {
    auto rid = get_id_arg(call, "rid");
    if (!ok_or_reject(call, rid)) return;
    auto item = get_id_arg(call, "item");
    if (!ok_or_reject(call, item)) return;
    auto done = m_model->remove(*rid, *item);
    if (!ok_or_reject(call, done)) return;
    call.resolver.resolve(nullptr);
  }

  void remove_at(Invoke& call) {
    auto rid = get_id_arg(call, "rid");
    if (!ok_or_reject(call, rid)) return;
    auto position = get_id_arg(call, "position");
    if (!ok_or_reject(call, position)) return;
    auto removed = m_model->remove_at(*rid, *position);
    if (!ok_or_reject(call, removed)) return;
    call.resolver.resolve(*removed ? m_model->summary(**removed) : Json(nullptr));
  }

  void items(Invoke& call) {
    auto rid = get_id_arg(call, "rid");
    if (!ok_or_reject(call, rid)) return;
    auto menu = m_model->existing_menu(*rid);
    if (!ok_or_reject(call, menu)) return;
    Json list = Json::array();
    for (auto child : (*menu)->children) list.push_back(m_model->summary(child));
    call.resolver.resolve(list);
  }

  void get(Invoke& call) {
    auto rid = get_id_arg(call, "rid");
    if (!ok_or_reject(call, rid)) return;
    auto id = get_arg<std::string>(call, "id");
    if (!ok_or_reject(call, id)) return;
    auto found = m_model->find(*rid, *id);
    if (!ok_or_reject(call, found)) return;
    call.resolver.resolve(*found ? m_model->summary(**found) : Json(nullptr));
  }

  std::string window_of(const Invoke& call) {
    auto window = get_arg<std::optional<std::string>>(call, "window");
    if (window && *window) return **window;
    return call.message.window_label.empty() ? std::string(kDefaultWindow) : call.message.window_label;
  }

  void popup(Invoke& call) {
    auto rid = get_id_arg(call, "rid");
    if (!ok_or_reject(call, rid)) return;
    auto window = get_arg<std::optional<std::string>>(call, "window");
    if (!ok_or_reject(call, window)) return;
    auto at = get_arg<std::optional<Json>>(call, "at");
    if (!ok_or_reject(call, at)) return;
    std::optional<PopupPosition> position;
    if (*at) {
      const Json& point = **at;
      if (!point.is_object() || !point.contains("x") || !point.contains("y") || !point["x"].is_number() ||
          !point["y"].is_number())
        return call.resolver.reject("\"at\" must be an object {\"x\", \"y\"} of numbers");
      position = PopupPosition{point["x"].get<double>(), point["y"].get<double>()};
    }
    auto menu = m_model->existing_menu(*rid);
    if (!ok_or_reject(call, menu)) return;
    auto shown = m_backend->popup(window_of(call), *rid, position);
    if (!ok_or_reject(call, shown)) return;
    call.resolver.resolve(nullptr);
  }

  void set_window_menu(Invoke& call) {
    auto rid = get_arg<std::optional<Json>>(call, "rid");
    if (!ok_or_reject(call, rid)) return;
    auto window_arg = get_arg<std::optional<std::string>>(call, "window");
    if (!ok_or_reject(call, window_arg)) return;
    std::optional<std::uint32_t> menu;
    if (*rid) {
      auto id = get_id_arg(call, "rid");
      if (!ok_or_reject(call, id)) return;
      auto node = m_model->existing(*id);
      if (!ok_or_reject(call, node)) return;
      if ((*node)->kind != MenuKind::menu)
        return call.resolver.reject("menu item " + std::to_string(*id) + " is not a menu");
      menu = *id;
    }
    std::string window = window_of(call);
    auto shown = m_backend->set_window_menu(window, menu);
    if (!ok_or_reject(call, shown)) return;
    Json previous = nullptr;
    auto found = m_window_menus.find(window);
    if (found != m_window_menus.end()) {
      previous = m_model->summary(found->second);
      m_window_menus.erase(found);
    }
    if (menu) m_window_menus[window] = *menu;
    call.resolver.resolve(previous);
  }

  void set_text(Invoke& call) {
    auto text = get_arg<std::string>(call, "text");
    if (!ok_or_reject(call, text)) return;
    if (text->size() > kMaxMenuText) return call.resolver.reject("\"text\" is too long");
    with_node(call, [&](MenuNode& node, Invoke& c) {
      node.text = *text;
      m_model->changed(node.rid);
      c.resolver.resolve(nullptr);
    });
  }

  void set_flag(Invoke& call, const char* key, bool MenuNode::*flag) {
    auto value = get_arg<bool>(call, key);
    if (!ok_or_reject(call, value)) return;
    with_node(call, [&](MenuNode& node, Invoke& c) {
      if (flag == &MenuNode::checked && node.kind != MenuKind::check) return c.resolver.reject(not_a_check(node));
      node.*flag = *value;
      m_model->changed(node.rid);
      c.resolver.resolve(nullptr);
    });
  }

  void set_accelerator(Invoke& call) {
    auto text = get_arg<std::optional<std::string>>(call, "accelerator");
    if (!ok_or_reject(call, text)) return;
    if (*text) {
      auto parsed = parse_accelerator(**text);
      if (!ok_or_reject(call, parsed)) return;
    }
    with_node(call, [&](MenuNode& node, Invoke& c) {
      if (node.has_children()) return c.resolver.reject("a menu or a submenu has no accelerator");
      node.accelerator = *text;
      m_model->changed(node.rid);
      c.resolver.resolve(nullptr);
    });
  }

  void set_icon(Invoke& call) {
    auto rid = get_id_arg(call, "rid");
    if (!ok_or_reject(call, rid)) return;
    auto icon = get_arg<std::optional<Json>>(call, "icon");
    if (!ok_or_reject(call, icon)) return;
    auto node = m_model->existing(*rid);
    if (!ok_or_reject(call, node)) return;
    if ((*node)->kind != MenuKind::icon)
      return call.resolver.reject("menu item " + std::to_string(*rid) + " is not an icon item");
    std::vector<Json> icons;
    if (*icon) icons.push_back(**icon);
    std::uint32_t target = *rid;
    load_icons(m_icons, call, std::move(icons), [this, call, target](Result<Images> images) {
      if (!ok_or_reject(call, images)) return;
      // The item may have been closed while its icon loaded.
      auto item = m_model->existing(target);
      if (!ok_or_reject(call, item)) return;
      (*item)->icon = images->empty() ? nullptr : images->front();
      m_model->changed(target);
      call.resolver.resolve(nullptr);
    });
  }

  void activated(std::uint32_t rid) {
    MenuNode* node = m_model->node(rid);
    if (!node || !node->enabled) return;
    Json payload{{"id", node->id}, {"rid", rid}};
    if (node->kind == MenuKind::check) {
      node->checked = !node->checked;
      payload["checked"] = node->checked;
      m_model->changed(rid);
    }
    if (m_events) m_events->emit(std::string(kMenuEvent), payload);
  }

  void changed(std::uint32_t rid) {
    // A window menu that was closed leaves its window.
    for (auto it = m_window_menus.begin(); it != m_window_menus.end();) {
      if (!m_model->node(it->second)) {
        (void)m_backend->set_window_menu(it->first, std::nullopt);
        it = m_window_menus.erase(it);
      } else {
        ++it;
      }
    }
    m_backend->refresh(rid);
  }

  std::shared_ptr<MenuModel> m_model;
  std::shared_ptr<MenuBackend> m_backend;
  IconLoader m_icons;
  std::shared_ptr<EventHub> m_events;
  std::string m_app_name;
  std::map<std::string, std::uint32_t> m_window_menus;
};

}  // namespace

void load_icons(const IconLoader& loader, const Invoke& call, std::vector<Json> icons,
                std::function<void(Result<Images>)> done) {
  if (icons.empty()) {
    done(Images{});
    return;
  }
  if (!loader) {
    done(make_error("menu icons cannot be loaded here"));
    return;
  }
  load_next(std::make_shared<const IconLoader>(loader), call, std::make_shared<std::vector<Json>>(std::move(icons)),
            std::make_shared<Images>(), std::make_shared<std::function<void(Result<Images>)>>(std::move(done)));
}

Json default_menu_description(std::string_view app_name) {
  auto predefined = [](const char* item) { return Json{{"kind", "predefined"}, {"item", item}}; };
  Json about = predefined("about");
  about["text"] = "About " + std::string(app_name);
  return Json{{"kind", "menu"},
              {"id", "default"},
              {"items",
               {{{"kind", "submenu"}, {"id", "app"}, {"text", std::string(app_name)},
                 {"items", {about, predefined("separator"), predefined("quit")}}},
                {{"kind", "submenu"}, {"id", "edit"}, {"text", "Edit"},
                 {"items", {predefined("undo"), predefined("redo"), predefined("separator"), predefined("cut"),
                            predefined("copy"), predefined("paste"), predefined("select_all")}}},
                {{"kind", "submenu"}, {"id", "window"}, {"text", "Window"},
                 {"items", {predefined("minimize"), predefined("maximize"), predefined("fullscreen"),
                            predefined("separator"), predefined("close_window")}}}}}};
}

std::unique_ptr<Plugin> make_menu_plugin(MenuPluginParts parts) {
  return std::make_unique<MenuPlugin>(std::move(parts));
}

}  // namespace orvanel::framework::plugins
