// The command key a page names in a call, and the refusal of a call: one
// definition for the bridge, the access check and the permission tables.
// "plugin:<name>|<command>" names a plugin's command; any other key names an
// application command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanel::framework::acl {

inline constexpr std::string_view kPluginKeyPrefix = "plugin:";

struct PluginCommand {
  std::string_view plugin;
  std::string_view command;
};

// Splits "plugin:<name>|<command>"; nothing for an application command.
inline std::optional<PluginCommand> split_plugin_command(std::string_view key) {
  if (!key.starts_with(kPluginKeyPrefix)) return std::nullopt;
  key.remove_prefix(kPluginKeyPrefix.size());
  auto bar = key.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return PluginCommand{key.substr(0, bar), key.substr(bar + 1)};
}

inline std::string plugin_command_key(std::string_view plugin, std::string_view command) {
  std::string key(kPluginKeyPrefix);
  key.append(plugin).append("|").append(command);
  return key;
}

// "Command <command> not allowed by ACL".
inline std::string refusal_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not allowed by ACL");
  return text;
}

}  // namespace orvanel::framework::acl
