/*
 * Lookups over the permission tables, and the preparation that turns them into per-command access
 * for calls. The find_ methods return a pointer into the tables or null. prepare_for_calls runs
 * once the tables are filled. For each allowed plugin command it builds one access holding the
 * command's scopes followed by the plugin's global scope, and one holding the global scope alone.
 * The last three functions derive catalogue references, plugin names and command keys.
 */
#include "framework/acl/permission_tables.h"

#include "framework/acl/call_access.h"
#include "framework/acl/command_key.h"

namespace orvanel::framework::acl {

namespace {

// The transparent comparator of ByteOrderedMap lets a string_view key be looked up without
// building a string. The uint64-keyed command_scopes has its own lookup.
template <typename Map>
auto find_value(const Map& map, std::string_view key) -> const typename Map::mapped_type* {
  auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace

const PermissionCatalogue* PermissionTables::find_catalogue(std::string_view key) const {
  return find_value(catalogues, key);
}

const PermissionEntry* PermissionTables::find_entry(std::string_view catalogue,
                                                    std::string_view identifier) const {
  const PermissionCatalogue* found = find_catalogue(catalogue);
  return found == nullptr ? nullptr : find_value(found->entries, identifier);
}

const PermissionGroup* PermissionTables::find_group(std::string_view catalogue,
                                                    std::string_view identifier) const {
  const PermissionCatalogue* found = find_catalogue(catalogue);
  if (found == nullptr) return nullptr;
  // "default" always goes to the default set, so a named set with that identifier is never
  // returned here.
  if (identifier == kDefaultSetIdentifier)
    return found->default_set ? &*found->default_set : nullptr;
  return find_value(found->sets, identifier);
}

const std::vector<CommandGrant>* PermissionTables::find_allowed(
    std::string_view command_key) const {
  return find_value(allowed_commands, command_key);
}

const std::vector<CommandGrant>* PermissionTables::find_denied(std::string_view command_key) const {
  return find_value(denied_commands, command_key);
}

const ScopeLists* PermissionTables::find_command_scope(std::uint64_t scope_id) const {
  auto found = command_scopes.find(scope_id);
  return found == command_scopes.end() ? nullptr : &found->second;
}

const ScopeLists* PermissionTables::find_global_scope(std::string_view plugin) const {
  return find_value(global_scopes, plugin);
}

void prepare_for_calls(PermissionTables& tables) {
  for (const auto& [id, lists] : tables.command_scopes) {
    (void)lists;
    // operator[] creates the slot; an existing cache is kept, so a second call does not discard
    // compiled scopes.
    auto& cache = tables.scope_caches[id];
    if (!cache) cache = std::make_shared<ScopeCache>();
  }
  if (!tables.global_scope_cache) tables.global_scope_cache = std::make_shared<ScopeCache>();

  // Each scope is copied once and shared by every prepared access that uses it.
  std::map<std::uint64_t, std::shared_ptr<const ScopeLists>> command_lists;
  for (const auto& [id, lists] : tables.command_scopes)
    command_lists[id] = std::make_shared<const ScopeLists>(lists);
  auto empty_lists = std::make_shared<const ScopeLists>();

  std::map<std::string, std::shared_ptr<const CallAccess>, std::less<>> global_only_by_plugin;
  // Built at most once per plugin and shared by every command of that plugin. A plugin without a
  // global scope gets the shared empty lists and no part.
  auto global_only = [&](std::string_view plugin) {
    auto found = global_only_by_plugin.find(plugin);
    if (found != global_only_by_plugin.end()) return found->second;
    auto access = std::make_shared<CallAccess>();
    access->plugin = std::string(plugin);
    access->global_scope = empty_lists;
    if (const ScopeLists* global = tables.find_global_scope(plugin)) {
      access->global_scope = std::make_shared<const ScopeLists>(*global);
      access->parts.push_back(
          ScopePart{std::nullopt, access->global_scope, tables.global_scope_cache, access->plugin});
    }
    std::shared_ptr<const CallAccess> shared = access;
    global_only_by_plugin.emplace(std::string(plugin), shared);
    return shared;
  };

  tables.prepared_access.clear();
  for (const auto& [key, grants] : tables.allowed_commands) {
    auto target = split_plugin_command(key);
    if (!target) continue;  // application commands receive no scope
    std::string_view plugin = target->plugin;
    PreparedAccess prepared;
    prepared.global_only = global_only(plugin);
    // Set by any grant that names a scope, even one the tables lack, so such a command still gets
    // its own access rather than the global-only one.
    bool any_scoped = false;
    auto access = std::make_shared<CallAccess>();
    access->plugin = std::string(plugin);
    access->global_scope = prepared.global_only->global_scope;
    for (const CommandGrant& grant : grants) {
      if (!grant.scope_id) continue;
      any_scoped = true;
      auto found = command_lists.find(*grant.scope_id);
      // A grant naming a scope the tables lack brings nothing.
      if (found == command_lists.end()) continue;
      const ScopeLists& lists = *found->second;
      // command_scope holds the values of all scoped grants concatenated in grant order, while
      // parts keeps them per scope id, each with that scope's cache.
      access->command_scope.allow.insert(access->command_scope.allow.end(), lists.allow.begin(),
                                         lists.allow.end());
      access->command_scope.deny.insert(access->command_scope.deny.end(), lists.deny.begin(),
                                        lists.deny.end());
      access->parts.push_back(
          ScopePart{grant.scope_id, found->second, tables.scope_caches[*grant.scope_id], ""});
    }
    if (any_scoped) {
      // Global parts go after the command parts, giving the command-then-global order of a call's
      // scopes.
      for (const ScopePart& part : prepared.global_only->parts) access->parts.push_back(part);
      prepared.all_scoped = std::move(access);
    } else {
      prepared.all_scoped = prepared.global_only;
    }
    tables.prepared_access.emplace(key, std::move(prepared));
  }
}

std::optional<QualifiedReference> split_reference(std::string_view reference) {
  // The split is at the last colon, so a reference ending in ":" gives an empty identifier.
  auto colon = reference.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return QualifiedReference{reference.substr(0, colon), reference.substr(colon + 1)};
}

std::string_view plugin_name_of_catalogue(std::string_view catalogue_key) {
  constexpr std::string_view core_prefix = "core:";
  // Only one leading "core:" is removed: "core:core:x" gives "core:x".
  if (catalogue_key.starts_with(core_prefix)) catalogue_key.remove_prefix(core_prefix.size());
  return catalogue_key;
}

std::string command_key_of(std::string_view catalogue_key, std::string_view command) {
  // Example: catalogue "core:window" and command "close" give "plugin:window|close"; the
  // application's catalogue returns "close" unchanged.
  if (catalogue_key == kAppCatalogueKey) return std::string(command);
  return plugin_command_key(plugin_name_of_catalogue(catalogue_key), command);
}

}  // namespace orvanel::framework::acl
