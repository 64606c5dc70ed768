/*
 * Answers the "app" commands from strings copied out of the configuration and package during
 * setup, and keeps a registry of listener channels per event name. The constructor registers every
 * command, and the commands that answer members read them through `this`. Setup then fills the
 * name, version and identifier. register_listener, remove_listener and release_document share the
 * listener map and the id counter under one mutex. The three strings are written only in setup and
 * are read without that mutex.
 */
#include "framework/plugins/app_plugin.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/args.h"
#include "framework/plugins/plugin_commands.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace orvanel::framework::plugins {
namespace {

// Formats major.minor.patch, then appends "-" and the pre-release, or "+" and the build metadata,
// only when that part is non-empty; e.g. 2, 3, 1 with pre-release "rc.1" and no metadata gives
// "2.3.1-rc.1".
std::string version_text(const SemVer& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build_metadata.empty()) text += "+" + version.build_metadata;
  return text;
}

// "app" when the executable runs from a macOS application bundle; the client
// has no other packaging that it could recognise from inside.
Json bundle_type() {
#ifdef __APPLE__
  char path[4096];
  // _NSGetExecutablePath fails when the path does not fit the buffer; the path is then not
  // inspected and the answer is null.
  std::uint32_t size = sizeof path;
  if (_NSGetExecutablePath(path, &size) == 0 &&
      std::string_view(path).find(".app/Contents/MacOS/") != std::string_view::npos)
    return "app";
#endif
  return nullptr;
}

class AppPlugin final : public Plugin {
 public:
  AppPlugin() : Plugin("app") {
    add_command("name", RunsOn::main, [this](Invoke&) -> CommandResult { return m_product_name; });
    add_command("version", RunsOn::main, [this](Invoke&) -> CommandResult { return m_version; });
    add_command("identifier", RunsOn::main,
                [this](Invoke&) -> CommandResult { return m_identifier; });
    add_command("bundle_type", RunsOn::main,
                [](Invoke&) -> CommandResult { return bundle_type(); });
    add_command("framework_version", RunsOn::main,
                [](Invoke&) -> CommandResult { return kFrameworkVersion; });
    add_command("register_listener", RunsOn::main,
                [this](Invoke& call) { return register_listener(call); });
    add_command("remove_listener", RunsOn::main,
                [this](Invoke& call) { return remove_listener(call); });
  }

  Result<void> setup(PluginContext& ctx) override {
    // Configured values win. The package name and the formatted package version are the fallbacks,
    // and the identifier has none.
    m_product_name = ctx.config.product_name.value_or(ctx.package.name);
    m_version = ctx.config.version.value_or(version_text(ctx.package.version));
    m_identifier = ctx.config.identifier;
    return {};
  }

  void release_document(DocumentId document) override {
    // Called as a document goes away: drops that document's listeners from every event's list, and
    // emptied lists stay in the map.
    std::lock_guard lock(m_mutex);
    for (auto& [event, listeners] : m_listeners)
      std::erase_if(listeners, [&](const Listener& l) { return l.channel.document() == document; });
  }

 private:
  struct Listener {
    std::uint32_t id;
    Channel channel;
  };

  // The desktop client raises none of the application's events (they are
  // mobile ones); listeners are kept so that the pages' bookkeeping works.
  CommandResult register_listener(Invoke& call) {
    // Arguments are checked before the lock is taken, so a bad call consumes no id.
    auto event = get_arg<std::string>(call, "event");
    if (!event) return std::move(event).take_error();
    auto handler = get_arg<Channel>(call, "handler");
    if (!handler) return std::move(handler).take_error();
    std::lock_guard lock(m_mutex);
    // Ids are unique across all event names and start at 1.
    std::uint32_t id = m_next_id++;
    m_listeners[*event].push_back(Listener{id, *handler});
    return id;
  }

  CommandResult remove_listener(Invoke& call) {
    auto event = get_arg<std::string>(call, "event");
    if (!event) return std::move(event).take_error();
    auto id = get_id_arg(call, "id");
    if (!id) return std::move(id).take_error();
    std::lock_guard lock(m_mutex);
    auto found = m_listeners.find(*event);
    bool removed = false;
    if (found != m_listeners.end())
      removed = std::erase_if(found->second, [&](const Listener& l) { return l.id == *id; }) > 0;
    if (!removed)
      return make_error("no listener " + std::to_string(*id) + " for event \"" + *event + "\"");
    // Success answers null.
    return nullptr;
  }

  std::string m_product_name;
  std::string m_version;
  std::string m_identifier;
  std::mutex m_mutex;
  std::uint32_t m_next_id = 1;
  std::map<std::string, std::vector<Listener>> m_listeners;
};

}  // namespace

std::unique_ptr<Plugin> make_app_plugin() { return std::make_unique<AppPlugin>(); }

}  // namespace orvanel::framework::plugins
