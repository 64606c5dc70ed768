#include "framework/plugins/notification_plugin.h"

#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "framework/args.h"
#include "framework/config.h"
#include "framework/plugins/desktop_text_args.h"
#include "framework/plugins/plugin_commands.h"

namespace orvanel::framework::plugins {
namespace {

// The commands of mobile platforms that the desktop's service has no
// counterpart for, with the reason given to the page.
struct MobileOnly {
  const char* command;
  const char* reason;
};
constexpr MobileOnly kMobileOnly[] = {
    {"batch", "scheduled notifications exist only on mobile platforms"},
    {"get_pending", "scheduled notifications exist only on mobile platforms"},
    {"create_channel", "notification channels exist only on Android"},
    {"delete_channel", "notification channels exist only on Android"},
    {"list_channels", "notification channels exist only on Android"},
    {"register_action_types", "the notification service does not deliver actions to pages here"},
    {"register_listener", "the notification service does not deliver actions to pages here"},
};

std::string mobile_only_text(const MobileOnly& entry) {
  return std::string("notification command `") + entry.command + "` is not supported on Linux: " + entry.reason;
}

const char* permission_word(bool present) { return present ? "granted" : "denied"; }

// The notifications shown by this plugin that the service has not closed yet.
// Shared with the backend's closed handler, which may outlive the plugin.
class ActiveList {
 public:
  struct Entry {
    std::string title;
    std::string body;
  };

  void add(std::uint32_t id, Entry entry) {
    std::lock_guard lock(m_mutex);
    m_entries[id] = std::move(entry);
  }
  void remove(std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    m_entries.erase(id);
  }
  bool contains(std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    return m_entries.contains(id);
  }
  std::vector<std::uint32_t> ids() {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint32_t> ids;
    for (const auto& [id, entry] : m_entries) ids.push_back(id);
    return ids;
  }
  Json to_json() {
    std::lock_guard lock(m_mutex);
    Json list = Json::array();
    for (const auto& [id, entry] : m_entries) list.push_back({{"id", id}, {"title", entry.title}, {"body", entry.body}});
    return list;
  }

 private:
  std::mutex m_mutex;
  std::map<std::uint32_t, Entry> m_entries;
};

// `ids`: a list of notification ids as "notify" answered them.
Result<std::vector<std::uint32_t>> parse_ids(const Invoke& call, const Json& value) {
  auto invalid = [&] {
    return make_error(detail::invalid_args_text("ids", call.command, "expected a list of notification ids"));
  };
  if (!value.is_array()) return invalid();
  std::vector<std::uint32_t> ids;
  for (const Json& id : value) {
    if (!id.is_number_integer() || id.get<std::int64_t>() <= 0 ||
        id.get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max())
      return invalid();
    ids.push_back(static_cast<std::uint32_t>(id.get<std::int64_t>()));
  }
  return ids;
}

class NotificationPlugin final : public CommandPlugin {
 public:
  explicit NotificationPlugin(std::shared_ptr<NotificationBackend> backend)
      : CommandPlugin("notification"), m_backend(std::move(backend)), m_active(std::make_shared<ActiveList>()) {
    add_command("notify", [this](Invoke& call) { notify(call); });
    add_command("show", [this](Invoke& call) { notify(call); });
    add_command("is_permission_granted", [this](Invoke& call) {
      with_presence(call, [](bool present) { return Json(present); });
    });
    add_command("request_permission", [this](Invoke& call) {
      with_presence(call, [](bool present) { return Json(permission_word(present)); });
    });
    add_command("permission_state", [this](Invoke& call) {
      with_presence(call, [](bool present) { return Json(permission_word(present)); });
    });
    add_command("check_permissions", [this](Invoke& call) {
      with_presence(call, [](bool present) { return Json{{"notifications", permission_word(present)}}; });
    });
    add_command("get_active", [this](Invoke& call) { call.resolver.resolve(m_active->to_json()); });
    add_command("cancel", [this](Invoke& call) { close(call, IdsArgument::required); });
    add_command("remove_active", [this](Invoke& call) { close(call, IdsArgument::optional_all); });
    for (const MobileOnly& entry : kMobileOnly)
      add_command(entry.command, [text = mobile_only_text(entry)](Invoke& call) { call.resolver.reject(text); });
  }

  Result<void> setup(PluginContext& context) override {
    m_app_name = context.package.name;
    m_backend->on_closed([active = std::weak_ptr<ActiveList>(m_active)](std::uint32_t id) {
      if (auto list = active.lock()) list->remove(id);
    });
    return {};
  }

 private:
  enum class IdsArgument { required, optional_all };

  // { title, body?, icon? } -> the notification's id
  void notify(Invoke& call) {
    NotificationRequest request;
    request.app_name = m_app_name;
    auto title = get_desktop_text(call, "title");
    if (!ok_or_reject(call, title)) return;
    auto body = get_optional_desktop_text(call, "body");
    if (!ok_or_reject(call, body)) return;
    auto icon = get_optional_desktop_text(call, "icon");
    if (!ok_or_reject(call, icon)) return;
    request.title = std::move(*title);
    request.body = body->value_or("");
    request.icon = icon->value_or("");
    run_blocking(call, [backend = m_backend, active = m_active, request = std::move(request),
                        resolver = call.resolver] {
      if (!backend->service_present()) return resolver.reject(std::string(kNoNotificationService));
      auto id = backend->show(request);
      if (!id) return resolver.reject(id.error());
      active->add(*id, {request.title, request.body});
      resolver.resolve(*id);
    });
  }

  void with_presence(Invoke& call, Json (*reply)(bool)) {
    run_blocking(call, [backend = m_backend, reply, resolver = call.resolver] {
      resolver.resolve(reply(backend->service_present()));
    });
  }

  // { ids } (or, for remove_active, nothing: every active one) -> null.
  // Only notifications this application showed can be closed.
  void close(Invoke& call, IdsArgument argument) {
    auto raw = get_arg<std::optional<Json>>(call, "ids");
    if (!ok_or_reject(call, raw)) return;
    std::vector<std::uint32_t> ids;
    if (*raw) {
      auto parsed = parse_ids(call, **raw);
      if (!ok_or_reject(call, parsed)) return;
      ids = std::move(*parsed);
    } else if (argument == IdsArgument::required) {
      return call.resolver.reject(
          detail::invalid_args_text("ids", call.command, detail::missing_key_reason(call.command, "ids")));
    } else {
      ids = m_active->ids();
    }
    for (std::uint32_t id : ids) {
      if (!m_active->contains(id))
        return call.resolver.reject("notification " + std::to_string(id) + " is not an active notification of this application");
    }
    run_blocking(call, [backend = m_backend, active = m_active, ids = std::move(ids), resolver = call.resolver] {
      for (std::uint32_t id : ids) {
        auto closed = backend->close(id);
        if (!closed) return resolver.reject(closed.error());
        active->remove(id);
      }
      resolver.resolve(nullptr);
    });
  }

  std::shared_ptr<NotificationBackend> m_backend;
  std::shared_ptr<ActiveList> m_active;
  std::string m_app_name;
};

}  // namespace

std::unique_ptr<Plugin> make_notification_plugin(std::shared_ptr<NotificationBackend> backend) {
  return std::make_unique<NotificationPlugin>(std::move(backend));
}

}  // namespace orvanel::framework::plugins
