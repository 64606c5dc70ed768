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
  std::uint32_t size = sizeof path;
  if (_NSGetExecutablePath(path, &size) == 0 && std::string_view(path).find(".app/Contents/MacOS/") != std::string_view::npos)
    return "app";
#endif
  return nullptr;
}

class AppPlugin final : public CommandPlugin {
 public:
  AppPlugin() : CommandPlugin("app") {
    add_command("name", [this](Invoke& call) { call.resolver.resolve(m_name); });
    add_command("version", [this](Invoke& call) { call.resolver.resolve(m_version); });
    add_command("identifier", [this](Invoke& call) { call.resolver.resolve(m_identifier); });
    add_command("bundle_type", [](Invoke& call) { call.resolver.resolve(bundle_type()); });
    add_command("framework_version", [](Invoke& call) { call.resolver.resolve(kFrameworkVersion); });
    add_command("register_listener", [this](Invoke& call) { register_listener(call); });
    add_command("remove_listener", [this](Invoke& call) { remove_listener(call); });
  }

  Result<void> setup(PluginContext& ctx) override {
    m_name = ctx.config.product_name.value_or(ctx.package.name);
    m_version = ctx.config.version.value_or(version_text(ctx.package.version));
    m_identifier = ctx.config.identifier;
    return {};
  }

  void release_document(DocumentId document) override {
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
  void register_listener(Invoke& call) {
    auto event = get_arg<std::string>(call, "event");
    if (!ok_or_reject(call, event)) return;
    auto handler = get_arg<Channel>(call, "handler");
    if (!ok_or_reject(call, handler)) return;
    std::lock_guard lock(m_mutex);
    std::uint32_t id = m_next_id++;
    m_listeners[*event].push_back(Listener{id, *handler});
    call.resolver.resolve(id);
  }

  void remove_listener(Invoke& call) {
    auto event = get_arg<std::string>(call, "event");
    if (!ok_or_reject(call, event)) return;
    auto id = get_id_arg(call, "id");
    if (!ok_or_reject(call, id)) return;
    std::lock_guard lock(m_mutex);
    auto found = m_listeners.find(*event);
    bool removed = false;
    if (found != m_listeners.end())
      removed = std::erase_if(found->second, [&](const Listener& l) { return l.id == *id; }) > 0;
    if (!removed) {
      call.resolver.reject("no listener " + std::to_string(*id) + " for event \"" + *event + "\"");
      return;
    }
    call.resolver.resolve(nullptr);
  }

  std::string m_name;
  std::string m_version;
  std::string m_identifier;
  std::mutex m_mutex;
  std::uint32_t m_next_id = 1;
  std::map<std::string, std::vector<Listener>> m_listeners;
};

}  // namespace

std::unique_ptr<Plugin> make_app_plugin() { return std::make_unique<AppPlugin>(); }

}  // namespace orvanel::framework::plugins
