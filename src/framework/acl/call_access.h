// The scopes that a passing plugin call receives: its command scope (the
// scope lists of the grants that matched, joined in grant order) and the
// global scope of its plugin. The access check hands it to the plugin inside
// the Invoke; the plugin decides its values with the matchers
// (url_scope.h, shell_scope.h, path_scope.h), which compile each scope once
// into the tables' caches.
//
// Immutable once made; read from any thread. Keeps its scope lists and
// caches alive on its own, so it may outlive the tables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/acl/permission_tables.h"
#include "framework/acl/scope_cache.h"

namespace orvanel::framework::acl {

// One scope that takes part in a call's decision, with the cache of its
// compiled forms.
struct ScopePart {
  std::optional<std::uint64_t> scope_id;  // absent for the plugin's global scope
  std::shared_ptr<const ScopeLists> lists;
  std::shared_ptr<ScopeCache> cache;
  // Prefix of the cache key: the plugin name for the shared global cache.
  std::string cache_prefix;
};

struct CallAccess {
  std::string plugin;
  // The matched grants' lists joined in grant order; a plain grant adds nothing.
  ScopeLists command_scope;
  // The plugin's global scope; empty lists when it has none. Never null.
  std::shared_ptr<const ScopeLists> global_scope;
  // The command scopes one by one in grant order, then the global scope.
  std::vector<ScopePart> parts;

  // The compiled form T of every part, built at most once per scope and form.
  // `form` names the form and its options (part of the cache key).
  template <typename T>
  std::vector<std::shared_ptr<const T>> compiled(
      std::string_view form, const std::function<T(const ScopeLists&)>& compile) const {
    std::vector<std::shared_ptr<const T>> forms;
    forms.reserve(parts.size());
    for (const ScopePart& part : parts) {
      std::string key = part.cache_prefix;
      key += '\n';
      key += form;
      const ScopeLists& lists = *part.lists;
      forms.push_back(part.cache->get_or_build<T>(key, [&] { return compile(lists); }));
    }
    return forms;
  }
};

}  // namespace orvanel::framework::acl
