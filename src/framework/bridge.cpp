#include "framework/bridge.h"

#include <exception>

#include "framework/log.h"

namespace orvanel::framework {

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::optional<PluginCommand> split_plugin_command(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (!key.starts_with(prefix)) return std::nullopt;
  key.remove_prefix(prefix.size());
  auto bar = key.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return PluginCommand{key.substr(0, bar), key.substr(bar + 1)};
}

void Bridge::add_plugin(std::unique_ptr<Plugin> plugin) { m_plugins.push_back(std::move(plugin)); }

Plugin* Bridge::find_plugin(std::string_view name) const {
  for (const auto& plugin : m_plugins)
    if (plugin->name() == name) return plugin.get();
  return nullptr;
}

void Bridge::dispatch(CallRequest request, InvokeResolver::Sink sink) {
  InvokeResolver resolver(std::move(sink));
  const std::string& command = request.command;

  AccessDecision decision;
  if (m_check) {
    decision = m_check(command, request.message);
  } else {
    decision.allowed = true;
  }
  if (!decision.allowed) {
    resolver.reject(not_allowed_text(command));
    return;
  }

  Invoke call{command, std::move(request.message), resolver, std::move(decision.access), m_app};
  bool handled = false;
  try {
    if (auto target = split_plugin_command(command)) {
      Plugin* plugin = find_plugin(target->plugin);
      if (plugin != nullptr) handled = plugin->handle(std::string(target->command), call);
    } else if (m_handler) {
      handled = m_handler(std::move(call));
    }
  } catch (const std::exception& error) {
    // No exception crosses the bridge: the page gets the text.
    log_record(LogLevel::error, kManagerLogTarget,
               "command " + command + " failed: " + error.what());
    resolver.reject(error.what());
    return;
  } catch (...) {
    log_record(LogLevel::error, kManagerLogTarget, "command " + command + " failed");
    resolver.reject("command " + command + " failed");
    return;
  }
  if (!handled) resolver.reject(not_found_text(command));
}

}  // namespace orvanel::framework
