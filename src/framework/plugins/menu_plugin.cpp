/*
 * Serves pages the "menu" plugin commands over a shared MenuModel and a MenuBackend, along with
 * helpers that load menu icons one by one and run the result on the main thread. Commands that may
 * name icons run on the pool: they parse their arguments there, then on_main_with_icons posts the
 * check, the icon loading and the model change to the main thread. The backend's activations come
 * in through activated, which flips check items and emits kMenuEvent. Each model change goes
 * through changed, which drops window menus whose node has closed and asks the backend to refresh.
 */
#include "framework/plugins/menu_plugin.h"

#include <map>
#include <utility>

#include "framework/args.h"
#include "framework/events.h"
#include "framework/plugins/plugin_commands.h"

namespace orvanel::framework::plugins {
namespace {

using Images = std::vector<std::shared_ptr<const RgbaImage>>;

// Loads icons strictly in order: loaded->size() is the index of the next one, so images line up
// with MenuDescription::icon indices. The first failure ends the run with its error and later
// icons are not requested. The state is held in shared_ptrs so each callback can keep it after
// load_next returns.
void load_next(std::shared_ptr<const IconLoader> loader, Invoke call,
               std::shared_ptr<std::vector<Json>> icons, std::shared_ptr<Images> loaded,
               std::shared_ptr<std::function<void(Result<Images>)>> done) {
  if (loaded->size() == icons->size()) {
    (*done)(std::move(*loaded));
    return;
  }
  const Json& icon = (*icons)[loaded->size()];
  (*loader)(call, icon,
            [loader, call, icons, loaded, done](Result<std::shared_ptr<const RgbaImage>> image) {
              if (!image) {
                (*done)(std::move(image).take_error());
                return;
              }
              loaded->push_back(std::move(image).value());
              load_next(loader, call, icons, loaded, done);
            });
}

// Plugin named "menu" whose command handlers read arguments from the Invoke, act on the shared
// model and answer JSON or an error.
class MenuPlugin final : public Plugin {
 public:
  // Handlers are registered once here; each lambda captures this.
  explicit MenuPlugin(MenuPluginParts parts)
      : Plugin("menu"),
        m_model(std::move(parts.model)),
        m_backend(std::move(parts.backend)),
        m_icons(std::move(parts.icons)) {
    // Commands that may load icons wait for them on the pool; the model is
    // changed on the main thread either way.
    add_command("new", RunsOn::pool, [this](Invoke& call) { return create(call); });
    // Runs on main directly: the default menu names no icons, so nothing needs to wait.
    add_command("create_default", RunsOn::main,
                [this](Invoke& call) { return create_default(call); });
    add_command("append", RunsOn::pool, [this](Invoke& call) { return insert(call, Where::end); });
    add_command("prepend", RunsOn::pool,
                [this](Invoke& call) { return insert(call, Where::start); });
    add_command("insert", RunsOn::pool,
                [this](Invoke& call) { return insert(call, Where::position); });
    add_command("remove", RunsOn::main, [this](Invoke& call) { return remove(call); });
    add_command("remove_at", RunsOn::main, [this](Invoke& call) { return remove_at(call); });
    add_command("items", RunsOn::main, [this](Invoke& call) { return items(call); });
    add_command("get", RunsOn::main, [this](Invoke& call) { return get(call); });
    add_command("popup", RunsOn::main, [this](Invoke& call) { return popup(call); });
    add_command("set_as_window_menu", RunsOn::main,
                [this](Invoke& call) { return set_window_menu(call); });
    // Shares set_window_menu, so an app menu here is the menu of a window.
    add_command("set_as_app_menu", RunsOn::main,
                [this](Invoke& call) { return set_window_menu(call); });
    // Accepted names that always answer an error on this platform, rather than an unknown-command
    // failure.
    for (const char* mac_only : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"}) {
      add_command(mac_only, RunsOn::main, [mac_only](Invoke&) -> CommandResult {
        return make_error(std::string(mac_only) +
                          " does nothing on this platform: only macOS has that menu");
      });
    }
    add_command("text", RunsOn::main, [this](Invoke& call) {
      return with_node(call, [](MenuNode& node) -> CommandResult { return node.text; });
    });
    add_command("set_text", RunsOn::main, [this](Invoke& call) { return set_text(call); });
    add_command("is_enabled", RunsOn::main, [this](Invoke& call) {
      return with_node(call, [](MenuNode& node) -> CommandResult { return node.enabled; });
    });
    add_command("set_enabled", RunsOn::main,
                [this](Invoke& call) { return set_flag(call, "enabled", &MenuNode::enabled); });
    add_command("is_checked", RunsOn::main, [this](Invoke& call) {
      return with_node(call, [](MenuNode& node) -> CommandResult {
        if (node.kind != MenuKind::check) return make_error(not_a_check(node));
        return node.checked;
      });
    });
    add_command("set_checked", RunsOn::main,
                [this](Invoke& call) { return set_flag(call, "checked", &MenuNode::checked); });
    add_command("set_accelerator", RunsOn::main,
                [this](Invoke& call) { return set_accelerator(call); });
    add_command("set_icon", RunsOn::pool, [this](Invoke& call) { return set_icon(call); });

    // Both hooks capture this: backend activations reach activated, and every model notification
    // reaches changed.
    m_backend->on_activate([this](std::uint32_t rid) { activated(rid); });
    m_model->on_change([this](std::uint32_t rid) { changed(rid); });
  }

  // Stores the event hub, the name the default menu shows (product_name, else the package name)
  // and the main-thread poster, which later commands rely on.
  Result<void> setup(PluginContext& context) override {
    m_events = context.events;
    m_app_name = context.config.product_name.value_or(context.package.name);
    m_post_to_main = context.post_to_main;
    return {};
  }

  // Closing a resource by rid closes the node and what it owns, through MenuModel::close.
  bool close_resource(std::uint32_t rid) override { return m_model->close(rid); }

  void release_document(DocumentId document) override { m_model->close_document(document); }

 private:
  enum class Where { start, end, position };

  // Error text shared by is_checked and set_checked.
  static std::string not_a_check(const MenuNode& node) {
    return "menu item " + std::to_string(node.rid) + " is not a check item";
  }

  // Reads "rid", resolves it to an open node and runs action on it; errors from either step are
  // returned unchanged.
  template <typename Action>
  CommandResult with_node(Invoke& call, Action action) {
    auto rid = get_id_arg(call, "rid");
    if (!rid) return std::move(rid).take_error();
    auto node = m_model->existing(*rid);
    if (!node) return std::move(node).take_error();
    return action(**node);
  }

  CommandResult on_main_with_icons(const Invoke& call, std::vector<Json> icons,
                                   std::function<Result<void>()> check,
                                   std::function<Result<Json>(const Images&)> finish) {
    return plugins::on_main_with_icons(call, m_post_to_main, m_icons, std::move(icons),
                                       std::move(check), std::move(finish));
  }

  // Creates the node and answers its {"rid", "id", "kind"} summary.
  Result<Json> create_with(const MenuDescription& description, const Images& images,
                           DocumentId document) {
    auto rid = m_model->create(description, images, document);
    if (!rid) return std::move(rid).take_error();
    return m_model->summary(*rid);
  }

  // The body must hold the JSON alternative. The description is parsed on the pool thread, then
  // put in a shared_ptr because it holds unique_ptr children and so cannot be copied into the
  // std::function.
  CommandResult create(Invoke& call) {
    const Json* body = std::get_if<Json>(&call.message.body);
    if (!body) return make_error("a menu description must be a JSON object");
    std::vector<Json> icons;
    auto description = parse_description(*body, icons, true);
    if (!description) return std::move(description).take_error();
    auto shared = std::make_shared<const MenuDescription>(std::move(description).value());
    return on_main_with_icons(
        call, std::move(icons), nullptr,
        [this, shared, document = call.message.document](const Images& images) {
          return create_with(*shared, images, document);
        });
  }

  // The default menu names no icons, so nothing waits.
  CommandResult create_default(Invoke& call) {
    std::vector<Json> icons;
    // The generated default description goes through the same parser as page input, with no icons
    // passed.
    auto description = parse_description(default_menu_description(m_app_name), icons, true);
    if (!description) return std::move(description).take_error();
    auto created = create_with(*description, {}, call.message.document);
    if (!created) return std::move(created).take_error();
    return std::move(created).value();
  }

  // Shared by append, prepend and insert: start fixes position 0, end leaves it absent, and
  // position reads "position" as a whole number.
  CommandResult insert(Invoke& call, Where where) {
    auto rid = get_id_arg(call, "rid");
    if (!rid) return std::move(rid).take_error();
    auto list = get_arg<Json>(call, "items");
    if (!list) return std::move(list).take_error();
    std::optional<std::size_t> position;
    if (where == Where::start) position = 0;
    if (where == Where::position) {
      auto at = get_id_arg(call, "position");
      if (!at) return std::move(at).take_error();
      position = *at;
    }
    // A single item may come without its list.
    Json items = list->is_array() ? std::move(*list) : Json::array({std::move(*list)});
    // Caps the list length before parsing any element.
    if (items.size() > kMaxMenuNodes) return make_error("too many menu items");
    std::vector<Json> icons;
    // Held in a shared_ptr so the copyable finish callback can carry these non-copyable children;
    // they are moved out when finish runs.
    auto children = std::make_shared<std::vector<MenuDescription::Child>>();
    for (const auto& element : items) {
      auto child = parse_child(element, icons);
      if (!child) return std::move(child).take_error();
      children->push_back(std::move(child).value());
    }
    std::uint32_t parent = *rid;
    return on_main_with_icons(
        call, std::move(icons), nullptr,
        [this, children, parent, position,
         document = call.message.document](const Images& images) -> Result<Json> {
          // The model checks again on the main thread that parent is an open menu, since it may
          // have closed while icons loaded.
          auto done = m_model->insert(parent, std::move(*children), images, position, document);
          if (!done) return make_error(done.error());
          return Json(nullptr);
        });
  }

  // Only unlinks the item; it stays open and can be inserted elsewhere.
  CommandResult remove(Invoke& call) {
    auto rid = get_id_arg(call, "rid");
    if (!rid) return std::move(rid).take_error();
    auto item = get_id_arg(call, "item");
    if (!item) return std::move(item).take_error();
    auto done = m_model->remove(*rid, *item);
    if (!done) return make_error(done.error());
    return nullptr;
  }

  CommandResult remove_at(Invoke& call) {
    auto rid = get_id_arg(call, "rid");
    if (!rid) return std::move(rid).take_error();
    auto position = get_id_arg(call, "position");
    if (!position) return std::move(position).take_error();
    auto removed = m_model->remove_at(*rid, *position);
    if (!removed) return std::move(removed).take_error();
    // A position past the end answers null instead of an error.
    return *removed ? m_model->summary(**removed) : Json(nullptr);
  }

  CommandResult items(Invoke& call) {
    auto rid = get_id_arg(call, "rid");
    if (!rid) return std::move(rid).take_error();
    auto menu = m_model->existing_menu(*rid);
    if (!menu) return std::move(menu).take_error();
    Json list = Json::array();
    // Summaries follow the menu's order; a rid linked twice appears twice.
    for (auto child : (*menu)->children) list.push_back(m_model->summary(child));
    return list;
  }

  CommandResult get(Invoke& call) {
    auto rid = get_id_arg(call, "rid");
    if (!rid) return std::move(rid).take_error();
    auto id = get_arg<std::string>(call, "id");
    if (!id) return std::move(id).take_error();
    auto found = m_model->find(*rid, *id);
    if (!found) return std::move(found).take_error();
    // No match below the menu answers null; an unknown menu rid is an error.
    return *found ? m_model->summary(**found) : Json(nullptr);
  }

  // Uses "window" when given and non-null, else the calling window's label, else kDefaultWindow. A
  // bad "window" argument is ignored here; callers check it themselves.
  std::string window_of(const Invoke& call) {
    auto window = get_arg<std::optional<std::string>>(call, "window");
    if (window && *window) return **window;
    return call.message.window_label.empty() ? std::string(kDefaultWindow)
                                             : call.message.window_label;
  }

  // "window" is read first only so a badly typed value fails before anything is shown. "at" is
  // optional, and when present it must be an object with numeric x and y.
  CommandResult popup(Invoke& call) {
    auto rid = get_id_arg(call, "rid");
    if (!rid) return std::move(rid).take_error();
    auto window = get_arg<std::optional<std::string>>(call, "window");
    if (!window) return std::move(window).take_error();
    auto at = get_arg<std::optional<Json>>(call, "at");
    if (!at) return std::move(at).take_error();
    std::optional<PopupPosition> position;
    if (*at) {
      const Json& point = **at;
      if (!point.is_object() || !point.contains("x") || !point.contains("y") ||
          !point["x"].is_number() || !point["y"].is_number())
        return make_error("\"at\" must be an object {\"x\", \"y\"} of numbers");
      position = PopupPosition{point["x"].get<double>(), point["y"].get<double>()};
    }
    auto menu = m_model->existing_menu(*rid);
    if (!menu) return std::move(menu).take_error();
    auto shown = m_backend->popup(window_of(call), *rid, position);
    if (!shown) return make_error(shown.error());
    return nullptr;
  }

  // A null or absent "rid" removes the window's menu; otherwise only a node of kind menu is
  // accepted. m_window_menus changes only after the backend succeeds. The reply is the summary of
  // the menu the window had before, or null.
  CommandResult set_window_menu(Invoke& call) {
    auto rid = get_arg<std::optional<Json>>(call, "rid");
    if (!rid) return std::move(rid).take_error();
    auto window_arg = get_arg<std::optional<std::string>>(call, "window");
    if (!window_arg) return std::move(window_arg).take_error();
    std::optional<std::uint32_t> menu;
    if (*rid) {
      auto id = get_id_arg(call, "rid");
      if (!id) return std::move(id).take_error();
      auto node = m_model->existing(*id);
      if (!node) return std::move(node).take_error();
      if ((*node)->kind != MenuKind::menu)
        return make_error("menu item " + std::to_string(*id) + " is not a menu");
      menu = *id;
    }
    std::string window = window_of(call);
    auto shown = m_backend->set_window_menu(window, menu);
    if (!shown) return make_error(shown.error());
    Json previous = nullptr;
    auto found = m_window_menus.find(window);
    if (found != m_window_menus.end()) {
      previous = m_model->summary(found->second);
      m_window_menus.erase(found);
    }
    if (menu) m_window_menus[window] = *menu;
    return previous;
  }

  CommandResult set_text(Invoke& call) {
    auto text = get_arg<std::string>(call, "text");
    if (!text) return std::move(text).take_error();
    // Same length limit as parse_at applies to "text".
    if (text->size() > kMaxMenuText) return make_error("\"text\" is too long");
    return with_node(call, [&](MenuNode& node) -> CommandResult {
      node.text = *text;
      m_model->changed(node.rid);
      return nullptr;
    });
  }

  // One handler for both "enabled" and "checked", chosen by member pointer; checked may be set
  // only on check items.
  CommandResult set_flag(Invoke& call, const char* key, bool MenuNode::*flag) {
    auto value = get_arg<bool>(call, key);
    if (!value) return std::move(value).take_error();
    return with_node(call, [&](MenuNode& node) -> CommandResult {
      if (flag == &MenuNode::checked && node.kind != MenuKind::check)
        return make_error(not_a_check(node));
      node.*flag = *value;
      m_model->changed(node.rid);
      return nullptr;
    });
  }

  CommandResult set_accelerator(Invoke& call) {
    auto text = get_arg<std::optional<std::string>>(call, "accelerator");
    if (!text) return std::move(text).take_error();
    // The accelerator is validated before the node is looked up; a null value clears it, and valid
    // text is stored as written.
    if (*text) {
      auto parsed = parse_accelerator(**text);
      if (!parsed) return std::move(parsed).take_error();
    }
    return with_node(call, [&](MenuNode& node) -> CommandResult {
      if (node.has_children()) return make_error("a menu or a submenu has no accelerator");
      node.accelerator = *text;
      m_model->changed(node.rid);
      return nullptr;
    });
  }

  // check runs on the main thread before any icon loads, so a wrong rid fails without loading. A
  // null "icon" gives an empty image list, which clears the icon.
  CommandResult set_icon(Invoke& call) {
    auto rid = get_id_arg(call, "rid");
    if (!rid) return std::move(rid).take_error();
    auto icons = optional_icon_arg(call);
    if (!icons) return std::move(icons).take_error();
    std::uint32_t target = *rid;
    auto check = [this, target]() -> Result<void> {
      auto node = m_model->existing(target);
      if (!node) return make_error(node.error());
      if ((*node)->kind != MenuKind::icon)
        return make_error("menu item " + std::to_string(target) + " is not an icon item");
      return {};
    };
    return on_main_with_icons(call, std::move(*icons), check,
                              [this, target](const Images& images) -> Result<Json> {
                                // The item may have been closed while its icon loaded.
                                auto item = m_model->existing(target);
                                if (!item) return make_error(item.error());
                                (*item)->icon = images.empty() ? nullptr : images.front();
                                m_model->changed(target);
                                return Json(nullptr);
                              });
  }

  // Ignores unknown or disabled nodes. A check item is flipped before the event, so the payload
  // and the stored state agree.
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

  // Runs on every model notification; the sweep also catches window menus closed through another
  // node's cascade.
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

  // Shared with the backend and whoever created the parts.
  std::shared_ptr<MenuModel> m_model;
  std::shared_ptr<MenuBackend> m_backend;
  IconLoader m_icons;
  std::shared_ptr<EventHub> m_events;
  std::string m_app_name;
  // Window label mapped to the rid of the menu set_window_menu gave it.
  std::map<std::string, std::uint32_t> m_window_menus;
  // Posts work to the main thread; on_main_with_icons needs it.
  MainPoster m_post_to_main;
};

}  // namespace

// An empty list completes at once with no images, even without a loader; with icons and no loader
// it fails.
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
  load_next(std::make_shared<const IconLoader>(loader), call,
            std::make_shared<std::vector<Json>>(std::move(icons)), std::make_shared<Images>(),
            std::make_shared<std::function<void(Result<Images>)>>(std::move(done)));
}

// Zero or one icon, so set_icon can share the list-based loading path.
Result<std::vector<Json>> optional_icon_arg(const Invoke& call) {
  auto icon = get_arg<std::optional<Json>>(call, "icon");
  if (!icon) return std::move(icon).take_error();
  std::vector<Json> icons;
  if (*icon) icons.push_back(std::move(**icon));
  return icons;
}

// On the main thread it runs check (which may be null), then loads the icons, then runs finish
// with them; a failed check skips loading. The answer is whatever done receives.
CommandResult on_main_with_icons(const Invoke& call, const MainPoster& post_to_main,
                                 const IconLoader& loader, std::vector<Json> icons,
                                 std::function<Result<void>()> check,
                                 std::function<Result<Json>(const Images&)> finish) {
  auto answer =
      wait_for_main<Json>(call, post_to_main,
                          [loader, call, icons = std::move(icons), check = std::move(check),
                           finish = std::move(finish)](std::function<void(Result<Json>)> done) {
                            if (check) {
                              auto checked = check();
                              if (!checked) return done(make_error(checked.error()));
                            }
                            load_icons(loader, call, icons, [finish, done](Result<Images> images) {
                              if (!images) return done(std::move(images).take_error());
                              done(finish(*images));
                            });
                          });
  if (!answer) return std::move(answer).take_error();
  return std::move(answer).value();
}

// Builds an app submenu (About with the app name, separator, Quit), an Edit submenu and a Window
// submenu, all from predefined items.
Json default_menu_description(std::string_view app_name) {
  auto predefined = [](const char* item) { return Json{{"kind", "predefined"}, {"item", item}}; };
  Json about = predefined("about");
  about["text"] = "About " + std::string(app_name);
  return Json{
      {"kind", "menu"},
      {"id", "default"},
      {"items",
       {{{"kind", "submenu"},
         {"id", "app"},
         {"text", std::string(app_name)},
         {"items", {about, predefined("separator"), predefined("quit")}}},
        {{"kind", "submenu"},
         {"id", "edit"},
         {"text", "Edit"},
         {"items",
          {predefined("undo"), predefined("redo"), predefined("separator"), predefined("cut"),
           predefined("copy"), predefined("paste"), predefined("select_all")}}},
        {{"kind", "submenu"},
         {"id", "window"},
         {"text", "Window"},
         {"items",
          {predefined("minimize"), predefined("maximize"), predefined("fullscreen"),
           predefined("separator"), predefined("close_window")}}}}}};
}

// The only way to get a MenuPlugin, since the class is local to this file.
std::unique_ptr<Plugin> make_menu_plugin(MenuPluginParts parts) {
  return std::make_unique<MenuPlugin>(std::move(parts));
}

}  // namespace orvanel::framework::plugins
