/*
 * Implements the desktop "notification" commands on top of a NotificationBackend and keeps its own
 * record of the notifications it showed. "notify" and "show" validate the text arguments, ask the
 * backend to show the notification and add the returned id to a mutex-guarded ActiveList. "cancel"
 * and "remove_active" close only ids in that list, and the closed handler registered in setup
 * removes ids as the service reports them closed. The list is held by shared pointer and reached
 * from the handler through a weak pointer, so a report that arrives after the plugin is gone
 * changes nothing. Permission queries reduce to whether the service is present, and mobile-only
 * commands answer a fixed error.
 */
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
// Each entry becomes a main-thread command that answers an error; for example "batch" answers
// "notification command `batch` is not supported on Linux: scheduled notifications exist only on
// mobile platforms".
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
  return std::string("notification command `") + entry.command +
         "` is not supported on Linux: " + entry.reason;
}

// There is no separate permission grant here: a present service counts as "granted" and an absent
// one as "denied".
const char* permission_word(bool present) { return present ? "granted" : "denied"; }

// The notifications shown by this plugin that the service has not closed yet.
// Shared with the backend's closed handler, which may outlive the plugin.
class ActiveList {
 public:
  struct Entry {
    std::string title;
    std::string body;
  };

  // A repeated id overwrites the earlier title and body.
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
  // Returns a snapshot in ascending id order, so callers can iterate it while the closed handler
  // changes the list.
  std::vector<std::uint32_t> ids() {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint32_t> ids;
    for (const auto& [id, entry] : m_entries) ids.push_back(id);
    return ids;
  }
  Json to_json() {
    std::lock_guard lock(m_mutex);
    Json list = Json::array();
    for (const auto& [id, entry] : m_entries)
      list.push_back({{"id", id}, {"title", entry.title}, {"body", entry.body}});
    return list;
  }

 private:
  std::mutex m_mutex;
  std::map<std::uint32_t, Entry> m_entries;
};

// `ids`: a list of notification ids as "notify" answered them.
Result<std::vector<std::uint32_t>> parse_ids(const Invoke& call, const Json& value) {
  auto invalid = [&] {
    return make_error(
        detail::invalid_args_text("ids", call.command, "expected a list of notification ids"));
  };
  // Each id must be an integer in 1..4294967295, so [3, 0] and [5000000000] are both rejected,
  // while an empty list passes and yields no ids.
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

class NotificationPlugin final : public Plugin {
 public:
  explicit NotificationPlugin(std::shared_ptr<NotificationBackend> backend)
      : Plugin("notification"),
        m_backend(std::move(backend)),
        m_active(std::make_shared<ActiveList>()) {
    // Whatever asks the service waits for it, on the pool.
    add_command("notify", RunsOn::pool, [this](Invoke& call) { return notify(call); });
    add_command("show", RunsOn::pool, [this](Invoke& call) { return notify(call); });
    add_command("is_permission_granted", RunsOn::pool,
                [this](Invoke&) -> CommandResult { return m_backend->service_present(); });
    // Requesting triggers no prompt: both commands answer the same word as the presence check.
    for (const char* command : {"request_permission", "permission_state"}) {
      add_command(command, RunsOn::pool, [this](Invoke&) -> CommandResult {
        return permission_word(m_backend->service_present());
      });
    }
    add_command("check_permissions", RunsOn::pool, [this](Invoke&) -> CommandResult {
      return Json{{"notifications", permission_word(m_backend->service_present())}};
    });
    // Runs on main because it only reads the local list and never waits for the service.
    add_command("get_active", RunsOn::main,
                [this](Invoke&) -> CommandResult { return m_active->to_json(); });
    add_command("cancel", RunsOn::pool,
                [this](Invoke& call) { return close(call, IdsArgument::required); });
    add_command("remove_active", RunsOn::pool,
                [this](Invoke& call) { return close(call, IdsArgument::optional_all); });
    for (const MobileOnly& entry : kMobileOnly) {
      add_command(
          entry.command, RunsOn::main,
          [text = mobile_only_text(entry)](Invoke&) -> CommandResult { return make_error(text); });
    }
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
  CommandResult notify(Invoke& call) {
    NotificationRequest request;
    request.app_name = m_app_name;
    auto title = get_desktop_text(call, "title");
    if (!title) return std::move(title).take_error();
    auto body = get_optional_desktop_text(call, "body");
    if (!body) return std::move(body).take_error();
    auto icon = get_optional_desktop_text(call, "icon");
    if (!icon) return std::move(icon).take_error();
    request.title = std::move(*title);
    request.body = body->value_or("");
    request.icon = icon->value_or("");
    // Argument errors are answered before the service check, so a page with a missing title learns
    // of that even when no service is running.
    if (!m_backend->service_present()) return make_error(std::string(kNoNotificationService));
    auto id = m_backend->show(request);
    if (!id) return std::move(id).take_error();
    // Only the title and body are kept, for get_active; the id stays listed until the closed
    // handler or close removes it.
    m_active->add(*id, {request.title, request.body});
    return *id;
  }

  // { ids } (or, for remove_active, nothing: every active one) -> null.
  // Only notifications this application showed can be closed.
  CommandResult close(Invoke& call, IdsArgument argument) {
    auto raw = get_arg<std::optional<Json>>(call, "ids");
    if (!raw) return std::move(raw).take_error();
    std::vector<std::uint32_t> ids;
    if (*raw) {
      auto parsed = parse_ids(call, **raw);
      if (!parsed) return std::move(parsed).take_error();
      ids = std::move(*parsed);
    } else if (argument == IdsArgument::required) {
      return make_error(detail::invalid_args_text("ids", call.command,
                                                  detail::missing_key_reason(call.command, "ids")));
    } else {
      // With no ids, remove_active takes every id listed at this moment; if none are listed it
      // closes nothing and answers null.
      ids = m_active->ids();
    }
    // Every id is checked before any is closed, so one unknown id in [2, 9] closes neither.
    for (std::uint32_t id : ids) {
      if (!m_active->contains(id))
        return make_error("notification " + std::to_string(id) +
                          " is not an active notification of this application");
    }
    // Stops at the first backend failure; ids closed before it are already removed from the list,
    // and the rest stay.
    for (std::uint32_t id : ids) {
      auto closed = m_backend->close(id);
      if (!closed) return make_error(closed.error());
      m_active->remove(id);
    }
    return nullptr;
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
