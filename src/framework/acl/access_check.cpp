/*
 * Decides whether a page call may run and, for plugin commands, which scopes it receives.
 * check_call screens the key and labels, consults the denied table and then the allowed table, and
 * matches each grant's context and label patterns against the call. A passing plugin call gets the
 * prepared CallAccess for its key when either every scoped grant or none of them matched.
 * Otherwise access_for builds one from exactly the matched grants.
 */
#include "framework/acl/access_check.h"

#include "framework/acl/url_scope.h"

namespace orvanel::framework::acl {

namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A local grant fits only local calls. A remote grant needs a remote call, a URL pattern and a URL
// that canonicalizes, so an unparsable URL never matches.
bool context_matches(const GrantContext& context, const CallSite& call) {
  if (context.kind == GrantContext::Kind::local) return call.origin == CallOrigin::local;
  if (call.origin != CallOrigin::remote || !context.remote_url) return false;
  auto url = canonicalize_url(call.url);
  return url.ok() && context.remote_url->matches(*url);
}

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  for (const GlobPattern& pattern : patterns)
    if (pattern.matches(label)) return true;
  return false;
}

// A grant with neither window nor webview patterns never matches.
bool grant_matches(const CommandGrant& grant, const CallSite& call) {
  if (!context_matches(grant.context, call)) return false;
  return any_matches(grant.webviews, call.webview_label) ||
         any_matches(grant.windows, call.window_label);
}

// The scopes of a call whose matched grants are not those prepared for.
std::shared_ptr<const CallAccess> access_for(const PermissionTables& tables, std::string_view key,
                                             const std::vector<CommandGrant>& grants,
                                             const std::vector<bool>& matched) {
  auto access = std::make_shared<CallAccess>();
  // split_plugin_command succeeds here because only plugin calls reach access_for.
  access->plugin = std::string(split_plugin_command(key)->plugin);
  const ScopeLists* global = tables.find_global_scope(access->plugin);
  access->global_scope = std::make_shared<const ScopeLists>(global ? *global : ScopeLists{});
  for (std::size_t i = 0; i < grants.size(); ++i) {
    // Only matched grants with a scope id contribute, in grant order; an id missing from
    // command_scopes is skipped.
    if (!matched[i] || !grants[i].scope_id) continue;
    const ScopeLists* lists = tables.find_command_scope(*grants[i].scope_id);
    if (lists == nullptr) continue;
    access->command_scope.allow.insert(access->command_scope.allow.end(), lists->allow.begin(),
                                       lists->allow.end());
    access->command_scope.deny.insert(access->command_scope.deny.end(), lists->deny.begin(),
                                      lists->deny.end());
    // A scope without a prepared cache gets a new cache, so its compiled forms last only for this
    // access.
    auto cache = tables.scope_caches.find(*grants[i].scope_id);
    access->parts.push_back(ScopePart{
        grants[i].scope_id, std::make_shared<const ScopeLists>(*lists),
        cache != tables.scope_caches.end() ? cache->second : std::make_shared<ScopeCache>(), ""});
  }
  // The global part comes after the command parts and is added only when the plugin has a global
  // scope.
  if (global != nullptr) {
    auto cache =
        tables.global_scope_cache ? tables.global_scope_cache : std::make_shared<ScopeCache>();
    access->parts.push_back(ScopePart{std::nullopt, access->global_scope, cache, access->plugin});
  }
  return access;
}

}  // namespace

Result<std::shared_ptr<const CallAccess>> check_call(const PermissionTables& tables,
                                                     const CallSite& call) {
  const std::string_view key = call.command;
  if (has_nul(key) || has_nul(call.window_label) || has_nul(call.webview_label))
    return make_error(refusal_text(key));
  if (tables.find_denied(key) != nullptr) return make_error(refusal_text(key));

  const bool plugin_call = split_plugin_command(key).has_value();
  // Without an application catalogue, every application command that is not denied passes with
  // null access.
  if (!plugin_call && !tables.has_app_catalogue) return std::shared_ptr<const CallAccess>();

  const std::vector<CommandGrant>* grants = tables.find_allowed(key);
  if (grants == nullptr) return make_error(refusal_text(key));

  // Example: grants A (scope 3), B (plain) and C (scope 5), with a caller matching A and B, give
  // scoped 2 and matched_scoped 1. Neither prepared form fits, so a fresh access is built from
  // scope 3.
  std::size_t matched_count = 0, scoped = 0, matched_scoped = 0;
  for (const CommandGrant& grant : *grants) {
    bool matches = grant_matches(grant, call);
    scoped += grant.scope_id ? 1 : 0;
    matched_count += matches ? 1 : 0;
    matched_scoped += (matches && grant.scope_id) ? 1 : 0;
  }
  if (matched_count == 0) return make_error(refusal_text(key));
  if (!plugin_call) return std::shared_ptr<const CallAccess>();

  auto prepared = tables.prepared_access.find(key);
  if (prepared != tables.prepared_access.end()) {
    if (matched_scoped == scoped) return prepared->second.all_scoped;
    if (matched_scoped == 0) return prepared->second.global_only;
  }
  std::vector<bool> matched;
  matched.reserve(grants->size());
  // Matching is repeated to record which grants matched, but only on this mixed path.
  for (const CommandGrant& grant : *grants) matched.push_back(grant_matches(grant, call));
  return access_for(tables, key, *grants, matched);
}

Result<std::shared_ptr<const CallAccess>> check_call(const PermissionTables& tables,
                                                     std::string_view command,
                                                     const InvokeMessage& message) {
  return check_call(tables, CallSite{command, message.window_label, message.webview_label,
                                     message.origin, message.url});
}

}  // namespace orvanel::framework::acl
