// The permission model: the catalogues of permissions per plugin, and the
// tables resolved from the capability that the access check reads on every
// call (allowed and denied command keys with their grants, command scopes by
// id, global scopes by plugin name).
//
// Built once on the context thread, then handed over inside the generated
// context and only read, from any thread, without a lock. The scope caches
// are the one mutable part; they lock themselves.
//
// Every map is ordered by its key's bytes (std::less on std::string compares
// as unsigned bytes), so iteration order is UTF-8 byte order. The transparent
// comparator lets callers look keys up by string_view without allocating.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl/glob_pattern.h"
#include "framework/acl/scope_cache.h"
#include "framework/json.h"

namespace orvanel::framework::acl {

struct CallAccess;
class UrlPattern;

template <typename V>
using ByteOrderedMap = std::map<std::string, V, std::less<>>;

// The application's own catalogue; also the global-scope key of its commands.
inline constexpr std::string_view kAppCatalogueKey = "__app-acl__";
inline constexpr std::string_view kDefaultSetIdentifier = "default";

struct PermissionCommands {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// Absent lists differ from empty ones: absent means "no scope given".
struct PermissionScope {
  std::optional<std::vector<Json>> allow;
  std::optional<std::vector<Json>> deny;
};

struct PermissionEntry {
  std::string identifier;
  PermissionCommands commands;
  std::optional<std::string> description;
  PermissionScope scope;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;  // present, possibly empty
  // Members in stored order: unqualified for the same catalogue, otherwise
  // "<catalogue key>:<identifier>".
  std::vector<std::string> permissions;
};

struct PermissionCatalogue {
  std::optional<PermissionGroup> default_set;
  ByteOrderedMap<PermissionEntry> entries;
  ByteOrderedMap<PermissionGroup> sets;
  std::optional<Json> global_scope_schema;
};

struct ScopeLists {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct GrantContext {
  enum class Kind { local, remote };

  Kind kind = Kind::local;
  // Set for a remote context: the pages whose URL it matches.
  std::shared_ptr<const UrlPattern> remote_url;

  static GrantContext local() { return {}; }
  static GrantContext remote(std::shared_ptr<const UrlPattern> pattern) {
    return {Kind::remote, std::move(pattern)};
  }
};

struct CommandGrant {
  std::optional<std::uint64_t> scope_id;  // key into command_scopes
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  GrantContext context;
};

// What a passing call of one command key receives, prepared when the tables
// are finished so that a passing call allocates nothing.
struct PreparedAccess {
  // Every grant that carries a scope matched (the usual case).
  std::shared_ptr<const CallAccess> all_scoped;
  // No grant that carries a scope matched: the global scope alone.
  std::shared_ptr<const CallAccess> global_only;
};

struct PermissionTables {
  ByteOrderedMap<PermissionCatalogue> catalogues;
  ByteOrderedMap<std::vector<CommandGrant>> allowed_commands;
  ByteOrderedMap<std::vector<CommandGrant>> denied_commands;
  std::map<std::uint64_t, ScopeLists> command_scopes;
  ByteOrderedMap<ScopeLists> global_scopes;
  bool has_app_catalogue = false;

  // Beside the tables: one cache per command scope id, one for all global
  // scopes, and the prepared scopes of every allowed plugin command. Filled
  // by prepare_for_calls().
  std::map<std::uint64_t, std::shared_ptr<ScopeCache>> scope_caches;
  std::shared_ptr<ScopeCache> global_scope_cache;
  ByteOrderedMap<PreparedAccess> prepared_access;

  const PermissionCatalogue* find_catalogue(std::string_view key) const;
  // An entry of a catalogue by its unqualified identifier.
  const PermissionEntry* find_entry(std::string_view catalogue, std::string_view identifier) const;
  // A named set, or the default set for "default".
  const PermissionGroup* find_group(std::string_view catalogue, std::string_view identifier) const;
  const std::vector<CommandGrant>* find_allowed(std::string_view command_key) const;
  const std::vector<CommandGrant>* find_denied(std::string_view command_key) const;
  const ScopeLists* find_command_scope(std::uint64_t scope_id) const;
  const ScopeLists* find_global_scope(std::string_view plugin) const;
};

// Creates the scope caches (one per key of command_scopes, in ascending
// order, and the shared global one) and the prepared scopes. Call once,
// after the tables are filled and before they are shared.
void prepare_for_calls(PermissionTables& tables);

// "<catalogue key>:<identifier>" split at the last colon, since catalogue
// keys may hold colons themselves ("core:app:default"). Nothing when the
// reference holds no colon.
struct QualifiedReference {
  std::string_view catalogue;
  std::string_view identifier;
};
std::optional<QualifiedReference> split_reference(std::string_view reference);

// The plugin name under which a catalogue's commands arrive: "core:app" gives
// "app"; other keys stand for themselves.
std::string_view plugin_name_of_catalogue(std::string_view catalogue_key);

// The command key of a command named inside a catalogue: the application's
// catalogue names full keys already; others give "plugin:<plugin>|<command>".
std::string command_key_of(std::string_view catalogue_key, std::string_view command);

}  // namespace orvanel::framework::acl
