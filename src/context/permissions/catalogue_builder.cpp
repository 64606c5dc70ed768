/*
 * Builds each permission catalogue from its JSON rules and from the application's permission list.
 * build_catalogues first makes the application catalogue, when permissions were given, and then
 * runs a CatalogueBuilder over each data key. The builder checks field names, derives an allow
 * entry and a deny entry for each listed command, and then adds the default set, command bundles,
 * scope entries, per-directory entries and sets, and named sets, in that order. Every entry and
 * set goes through add_entry or add_set, which reject an identifier repeated within one catalogue.
 */
#include "context/permissions/catalogue_builder.h"

#include <algorithm>
#include <set>

namespace orvanel::context {

using framework::Json;
using framework::make_error;
using framework::Result;
using framework::acl::PermissionCatalogue;
using framework::acl::PermissionEntry;
using framework::acl::PermissionGroup;

namespace {

constexpr std::string_view kDirectoryPlaceholder = "{dir}";

// Accepts only an array of strings; anything else yields an error naming `where`, and an empty
// array yields an empty list.
Result<std::vector<std::string>> text_list(const Json& value, const std::string& where) {
  if (!value.is_array()) return make_error(where + ": expected a list of texts");
  std::vector<std::string> texts;
  for (const Json& item : value) {
    if (!item.is_string()) return make_error(where + ": expected a list of texts");
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

// Replaces every "{dir}" with the name, so "read-{dir}-files" with "home" gives "read-home-files".
// The search resumes after the inserted name, so a name that itself contains "{dir}" is not
// expanded again.
std::string replace_placeholder(std::string text, std::string_view name) {
  for (auto at = text.find(kDirectoryPlaceholder); at != std::string::npos;
       at = text.find(kDirectoryPlaceholder, at + name.size()))
    text.replace(at, kDirectoryPlaceholder.size(), name);
  return text;
}

// "allow-" / "deny-" followed by the command with "_" turned into "-".
std::string per_command_identifier(std::string_view prefix, std::string_view command) {
  // For example, "allow-" and "read_file" give "allow-read-file".
  std::string identifier(prefix);
  for (char c : command) identifier += c == '_' ? '-' : c;
  return identifier;
}

PermissionGroup make_group(std::string identifier, std::vector<std::string> members) {
  return PermissionGroup{std::move(identifier), "", std::move(members)};
}

class CatalogueBuilder {
 public:
  CatalogueBuilder(std::string key, PermissionCatalogue& catalogue)
      : m_key(std::move(key)), m_catalogue(catalogue) {}

  // The identifier is copied first because the entry is moved into the map; emplace keeps the
  // first entry, and a repeat fails.
  Result<void> add_entry(PermissionEntry entry) {
    std::string identifier = entry.identifier;
    if (!m_catalogue.entries.emplace(identifier, std::move(entry)).second)
      return make_error(m_key + ": repeated entry " + identifier);
    return {};
  }

  Result<void> add_set(PermissionGroup group) {
    std::string identifier = group.identifier;
    if (!m_catalogue.sets.emplace(identifier, std::move(group)).second)
      return make_error(m_key + ": repeated set " + identifier);
    return {};
  }

  // Field names are all checked before anything is built, so an unknown field fails with the
  // catalogue untouched.
  Result<void> build(const Json& data) {
    if (!data.is_object()) return make_error(m_key + ": expected an object");
    static const std::set<std::string> known = {"commands",         "default",        "allow_also",
                                                "command_entries",  "scope_entries",  "directories",
                                                "directory_scopes", "directory_sets", "sets"};
    for (const auto& [field, value] : data.items()) {
      (void)value;
      if (!known.contains(field)) return make_error(m_key + ": unknown field " + field);
    }
    // Commands are built first; build_commands checks allow_also keys against the entries it has
    // just created.
    if (auto result = build_commands(data); !result) return result;
    if (data.contains("default")) {
      auto members = text_list(data["default"], m_key + " default");
      if (!members) return make_error(members.error());
      // Stored apart from the named sets, as default_set, which the resolver reads for
      // kDefaultSetIdentifier.
      m_catalogue.default_set = make_group("default", std::move(*members));
    }
    if (auto result = build_command_entries(data); !result) return result;
    if (auto result = build_scope_entries(data); !result) return result;
    if (auto result = build_directories(data); !result) return result;
    if (data.contains("sets")) {
      // Set members are kept as written; a missing member is found only when a capability walks
      // the set.
      for (const auto& [identifier, members] : data["sets"].items()) {
        auto list = text_list(members, m_key + " set " + identifier);
        if (!list) return make_error(list.error());
        if (auto result = add_set(make_group(identifier, std::move(*list))); !result) return result;
      }
    }
    return {};
  }

 private:
  Result<void> build_commands(const Json& data) {
    if (!data.contains("commands")) return {};
    auto commands = text_list(data["commands"], m_key + " commands");
    if (!commands) return make_error(commands.error());
    const Json no_extras = Json::object();
    const Json& extras = data.contains("allow_also") ? data["allow_also"] : no_extras;
    for (const std::string& command : *commands) {
      PermissionEntry allow;
      allow.identifier = per_command_identifier("allow-", command);
      // The allow entry grants its own command unless an allow_also list under its identifier
      // replaces that list outright. Then the command itself stays allowed only if the list names
      // it. For example, "read_file" yields "allow-read-file" and "deny-read-file".
      allow.commands.allow = {command};
      if (extras.contains(allow.identifier)) {
        auto list = text_list(extras[allow.identifier], m_key + " " + allow.identifier);
        if (!list) return make_error(list.error());
        allow.commands.allow = std::move(*list);
      }
      PermissionEntry deny;
      deny.identifier = per_command_identifier("deny-", command);
      deny.commands.deny = {command};
      if (auto result = add_entry(std::move(allow)); !result) return result;
      if (auto result = add_entry(std::move(deny)); !result) return result;
    }
    // Runs after every command's entries exist, so each allow_also key must match one of them.
    for (const auto& [identifier, value] : extras.items()) {
      (void)value;
      if (!m_catalogue.entries.contains(identifier))
        return make_error(m_key + ": allow_also names no command entry " + identifier);
    }
    return {};
  }

  Result<void> build_command_entries(const Json& data) {
    if (!data.contains("command_entries")) return {};
    // Each key becomes an entry that allows all the commands listed under it.
    for (const auto& [identifier, commands] : data["command_entries"].items()) {
      auto list = text_list(commands, m_key + " " + identifier);
      if (!list) return make_error(list.error());
      PermissionEntry entry;
      entry.identifier = identifier;
      entry.commands.allow = std::move(*list);
      if (auto result = add_entry(std::move(entry)); !result) return result;
    }
    return {};
  }

  Result<void> build_scope_entries(const Json& data) {
    if (!data.contains("scope_entries")) return {};
    // Each key becomes a scope-only entry with an allow list and no commands, which the resolver
    // sends to the plugin's global scope.
    for (const auto& [identifier, values] : data["scope_entries"].items()) {
      if (!values.is_array()) return make_error(m_key + " " + identifier + ": expected a list");
      PermissionEntry entry;
      entry.identifier = identifier;
      entry.scope.allow.emplace();
      for (const Json& value : values) entry.scope.allow->push_back(with_sorted_members(value));
      if (auto result = add_entry(std::move(entry)); !result) return result;
    }
    return {};
  }

  // Scope entries and sets formed per directory name from templates in which
  // "{dir}" stands for the name.
  Result<void> build_directories(const Json& data) {
    // directories maps each name to its path variables. For each name, every directory_scopes key
    // yields one entry and every directory_sets key one set.
    if (!data.contains("directories")) return {};
    if (!data.contains("directory_scopes") || !data.contains("directory_sets"))
      return make_error(m_key + ": directories need directory_scopes and directory_sets");
    for (const auto& [name, variables_json] : data["directories"].items()) {
      auto variables = text_list(variables_json, m_key + " directory " + name);
      if (!variables) return make_error(variables.error());
      for (const auto& [pattern, suffixes_json] : data["directory_scopes"].items()) {
        auto suffixes = text_list(suffixes_json, m_key + " " + pattern);
        if (!suffixes) return make_error(suffixes.error());
        PermissionEntry entry;
        entry.identifier = replace_placeholder(pattern, name);
        entry.scope.allow.emplace();
        for (const std::string& variable : *variables)
          for (const std::string& suffix : *suffixes)
            entry.scope.allow->push_back(Json{{"path", variable + suffix}});
        if (auto result = add_entry(std::move(entry)); !result) return result;
      }
      for (const auto& [pattern, members_json] : data["directory_sets"].items()) {
        auto members = text_list(members_json, m_key + " " + pattern);
        if (!members) return make_error(members.error());
        // Members get the same replacement, so a set template can name the entries formed for the
        // same directory.
        for (std::string& member : *members) member = replace_placeholder(member, name);
        // A key without "{dir}" repeats from the second directory onward and fails as a repeated
        // set; the same holds for entries.
        if (auto result =
                add_set(make_group(replace_placeholder(pattern, name), std::move(*members)));
            !result)
          return result;
      }
    }
    return {};
  }

  std::string m_key;
  PermissionCatalogue& m_catalogue;
};

// Each permission becomes one entry; only identifier and commands.allow and commands.deny are
// accepted. A permission without commands still becomes an entry with empty lists.
Result<PermissionCatalogue> build_app_catalogue(std::span<const Json> permissions) {
  PermissionCatalogue catalogue;
  CatalogueBuilder builder(std::string(framework::acl::kAppCatalogueKey), catalogue);
  for (const Json& permission : permissions) {
    if (!permission.is_object() || !permission.contains("identifier") ||
        !permission["identifier"].is_string())
      return make_error("application permission without an identifier");
    PermissionEntry entry;
    entry.identifier = permission["identifier"].get<std::string>();
    for (const auto& [field, value] : permission.items()) {
      (void)value;
      if (field != "identifier" && field != "commands")
        return make_error(entry.identifier + ": unknown field " + field);
    }
    if (permission.contains("commands")) {
      const Json& commands = permission["commands"];
      if (!commands.is_object())
        return make_error(entry.identifier + ": commands must be an object");
      for (const auto& [field, value] : commands.items()) {
        auto list = text_list(value, entry.identifier + " commands." + field);
        if (!list) return make_error(list.error());
        if (field == "allow")
          entry.commands.allow = std::move(*list);
        else if (field == "deny")
          entry.commands.deny = std::move(*list);
        else
          return make_error(entry.identifier + ": unknown field commands." + field);
      }
    }
    if (auto result = builder.add_entry(std::move(entry)); !result)
      return make_error(result.error());
  }
  return catalogue;
}

}  // namespace

// Rebuilds the value recursively: arrays keep their order, scalars are returned unchanged, and
// object keys are sorted by std::sort on std::string, then inserted in that order.
Json with_sorted_members(const Json& value) {
  if (value.is_array()) {
    Json sorted = Json::array();
    for (const Json& item : value) sorted.push_back(with_sorted_members(item));
    return sorted;
  }
  if (!value.is_object()) return value;
  std::vector<std::string> keys;
  for (const auto& [key, member] : value.items()) {
    (void)member;
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  Json sorted = Json::object();
  for (const std::string& key : keys) sorted[key] = with_sorted_members(value[key]);
  return sorted;
}

Result<Catalogues> build_catalogues(const Json& catalogue_data,
                                    std::span<const Json> app_permissions) {
  if (!catalogue_data.is_object()) return make_error("catalogue data must be an object");
  Catalogues catalogues;
  // With no application permissions there is no application catalogue at all.
  if (!app_permissions.empty()) {
    auto app = build_app_catalogue(app_permissions);
    if (!app) return make_error(app.error());
    catalogues.emplace(std::string(framework::acl::kAppCatalogueKey), std::move(*app));
  }
  for (const auto& [key, data] : catalogue_data.items()) {
    // The application catalogue is added first, so a data key equal to its key fails as a repeated
    // catalogue.
    if (catalogues.contains(key)) return make_error("repeated catalogue " + key);
    PermissionCatalogue catalogue;
    CatalogueBuilder builder(key, catalogue);
    if (auto result = builder.build(data); !result) return make_error(result.error());
    catalogues.emplace(key, std::move(catalogue));
  }
  return catalogues;
}

}  // namespace orvanel::context
