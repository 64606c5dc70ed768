/*
 * Turns one capability JSON object into command grants and scopes in the permission tables.
 * resolve_capability makes a fresh Resolver, which checks the capability's fields and keeps its
 * window and webview labels. It then walks each permission reference through catalogue sets down
 * to single entries and applies each entry it reaches. Each command an entry allows or denies gets
 * a grant built from the stored labels. The entry's scope values, plus any values given inline, go
 * to a newly numbered command scope or to the plugin's global scope.
 */
#include "context/permissions/capability_resolver.h"

#include "context/permissions/catalogue_builder.h"

namespace orvanel::context {

using framework::Json;
using framework::make_error;
using framework::Result;
using namespace framework::acl;

namespace {

// Deeper nesting than this can only be a cycle among sets.
constexpr int kMaxSetDepth = 16;

// Scope values written inline beside a permission reference, stored with their members sorted;
// they are added to every command of each entry the reference reaches.
struct GivenScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

class Resolver {
 public:
  explicit Resolver(PermissionTables& tables) : m_tables(tables) {}

  Result<void> resolve(const Json& capability) {
    if (!capability.is_object()) return make_error("capability must be an object");
    // Any field outside these five fails the whole capability, so a misspelt field is never
    // ignored.
    for (const auto& [field, value] : capability.items()) {
      (void)value;
      if (field != "identifier" && field != "windows" && field != "webviews" && field != "local" &&
          field != "permissions")
        return make_error("capability: unsupported field " + field);
    }
    // The labels are read before any permission is walked because make_grant builds every grant
    // from m_windows and m_webviews.
    if (auto result = read_labels(capability, "windows", m_windows); !result) return result;
    if (auto result = read_labels(capability, "webviews", m_webviews); !result) return result;
    if (capability.contains("local") && !capability["local"].is_boolean())
      return make_error("capability: local must be a boolean");
    // A missing local counts as true and an explicit false fails, since every grant made here uses
    // the local context.
    if (!capability.value("local", true))
      return make_error("capability: grants no pages (only local pages are supported)");
    if (!capability.contains("permissions") || !capability["permissions"].is_array())
      return make_error("capability: permissions must be a list");

    for (const Json& item : capability["permissions"]) {
      std::string reference;
      std::optional<GivenScope> given;
      if (item.is_string()) {
        reference = item.get<std::string>();
      } else if (item.is_object() && item.contains("identifier") &&
                 item["identifier"].is_string()) {
        reference = item["identifier"].get<std::string>();
        given.emplace();
        for (const auto& [field, values] : item.items()) {
          if (field == "identifier") continue;
          if ((field != "allow" && field != "deny") || !values.is_array())
            return make_error(reference + ": unsupported field " + field);
          auto& target = field == "allow" ? given->allow : given->deny;
          // Each value is stored with its members sorted at every depth, the same form that
          // catalogue scope entries use.
          for (const Json& value : values) target.push_back(with_sorted_members(value));
        }
      } else {
        return make_error(
            "capability: a permission must be a text or an object with an identifier");
      }
      // When split_reference finds a catalogue in the reference, that catalogue is used; otherwise
      // the identifier is looked up in the application's catalogue.
      auto qualified = split_reference(reference);
      std::string_view catalogue = qualified ? qualified->catalogue : kAppCatalogueKey;
      std::string_view identifier = qualified ? qualified->identifier : std::string_view(reference);
      if (auto result = walk(catalogue, identifier, given ? &*given : nullptr, 0); !result)
        return result;
    }
    return {};
  }

 private:
  Result<void> read_labels(const Json& capability, const char* field,
                           std::vector<std::string>& out) {
    if (!capability.contains(field)) return {};
    const Json& list = capability[field];
    if (!list.is_array())
      return make_error(std::string("capability: ") + field + " must be a list");
    for (const Json& label : list) {
      if (!label.is_string())
        return make_error(std::string("capability: ") + field + " must hold texts");
      out.push_back(label.get<std::string>());
    }
    return {};
  }

  Result<void> walk(std::string_view catalogue_key, std::string_view identifier,
                    const GivenScope* given, int depth) {
    // Depth grows by one for each set entered, so a walk reaching depth 17 fails; this also stops
    // a set that reaches itself, which would otherwise recurse without end.
    if (depth > kMaxSetDepth) return make_error("permission sets nested too deeply");
    const PermissionCatalogue* catalogue = m_tables.find_catalogue(catalogue_key);
    if (catalogue == nullptr)
      return make_error("unknown permission catalogue " + std::string(catalogue_key));
    const std::string where = std::string(catalogue_key) + ":" + std::string(identifier);

    const PermissionGroup* group = nullptr;
    // The default identifier is tested before entries and sets, so it always resolves to the
    // catalogue's default_set.
    if (identifier == kDefaultSetIdentifier) {
      if (!catalogue->default_set) return make_error(where + " does not exist");
      group = &*catalogue->default_set;
    } else if (auto entry = catalogue->entries.find(identifier);
               entry != catalogue->entries.end()) {
      // An entry ends the walk and is applied with the catalogue it was found in, which fixes its
      // command keys and plugin.
      return apply(catalogue_key, entry->second, given);
    } else if (auto set = catalogue->sets.find(identifier); set != catalogue->sets.end()) {
      group = &set->second;
    } else {
      return make_error("unknown permission " + where);
    }
    // Members are walked in stored order, and the first failure stops the walk. An unqualified
    // member stays in this set's catalogue, not the application's. A member reached through two
    // paths is applied twice.
    for (const std::string& member : group->permissions) {
      auto qualified = split_reference(member);
      auto result = qualified ? walk(qualified->catalogue, qualified->identifier, given, depth + 1)
                              : walk(catalogue_key, member, given, depth + 1);
      if (!result) return result;
    }
    return {};
  }

  // Compiles every label again for each grant, and the first label that fails to compile fails the
  // resolution.
  Result<CommandGrant> make_grant() {
    CommandGrant grant;
    grant.context = GrantContext::local();
    for (const std::string& label : m_windows) {
      auto pattern = GlobPattern::compile(label);
      if (!pattern) return make_error(pattern.error());
      grant.windows.push_back(std::move(*pattern));
    }
    for (const std::string& label : m_webviews) {
      auto pattern = GlobPattern::compile(label);
      if (!pattern) return make_error(pattern.error());
      grant.webviews.push_back(std::move(*pattern));
    }
    return grant;
  }

  Result<void> apply(std::string_view catalogue_key, const PermissionEntry& entry,
                     const GivenScope* given) {
    // Counts as an own scope when either list is present, even if that list is empty.
    const bool has_own_scope = entry.scope.allow.has_value() || entry.scope.deny.has_value();
    // A scope-only entry adds nothing unless it has its own scope or inline values. Otherwise both
    // are appended, entry values first, to the global scope of the plugin named by the catalogue
    // key.
    if (entry.commands.allow.empty() && entry.commands.deny.empty()) {
      if (!has_own_scope && given == nullptr) return {};
      ScopeLists& global =
          m_tables.global_scopes[std::string(plugin_name_of_catalogue(catalogue_key))];
      append(global, entry.scope.allow, entry.scope.deny);
      if (given != nullptr) append(global, given->allow, given->deny);
      return {};
    }
    for (const std::string& command : entry.commands.allow) {
      auto grant = make_grant();
      if (!grant) return make_error(grant.error());
      // Each allowed command gets a new id (1, 2, … in the order met) and its own copy of the
      // values, so two commands of one entry never share a scope id.
      if (has_own_scope || given != nullptr) {
        const std::uint64_t id = ++m_last_scope_id;
        ScopeLists& lists = m_tables.command_scopes[id];
        append(lists, entry.scope.allow, entry.scope.deny);
        if (given != nullptr) append(lists, given->allow, given->deny);
        grant->scope_id = id;
      }
      m_tables.allowed_commands[command_key_of(catalogue_key, command)].push_back(
          std::move(*grant));
    }
    // Deny grants never carry a scope, and inline values do not apply to them.
    for (const std::string& command : entry.commands.deny) {
      auto grant = make_grant();
      if (!grant) return make_error(grant.error());
      m_tables.denied_commands[command_key_of(catalogue_key, command)].push_back(std::move(*grant));
    }
    return {};
  }

  static void append(ScopeLists& lists, const std::optional<std::vector<Json>>& allow,
                     const std::optional<std::vector<Json>>& deny) {
    if (allow) lists.allow.insert(lists.allow.end(), allow->begin(), allow->end());
    if (deny) lists.deny.insert(lists.deny.end(), deny->begin(), deny->end());
  }
  static void append(ScopeLists& lists, const std::vector<Json>& allow,
                     const std::vector<Json>& deny) {
    lists.allow.insert(lists.allow.end(), allow.begin(), allow.end());
    lists.deny.insert(lists.deny.end(), deny.begin(), deny.end());
  }

  PermissionTables& m_tables;
  std::vector<std::string> m_windows;
  std::vector<std::string> m_webviews;
  // The last id handed out; it starts at 0, so the first scope id is 1.
  std::uint64_t m_last_scope_id = 0;
};

}  // namespace

// Stops at the first error, leaving in the tables whatever was resolved before it.
Result<void> resolve_capability(const Json& capability, PermissionTables& tables) {
  return Resolver(tables).resolve(capability);
}

}  // namespace orvanel::context
