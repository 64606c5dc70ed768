// Resolves a capability against the catalogues into the tables the access
// check reads: allowed and denied command keys with their grants, command
// scopes numbered from 1 in the order met, and global scopes per plugin.
//
// Rules: a permission brings one grant per command it allows, in the order
// of its list, and a set those of its members in stored order; a permission
// reached twice brings its grants twice; a permission given with scope
// values brings, for each of its commands, a grant with a scope id of its
// own holding a copy of the values; the scope of a permission that names no
// command goes to its plugin's global scope. A reference without a colon
// names the application's own catalogue.
//
// Context thread, once at start-up. Fails with a message on an unknown
// catalogue, permission or field, on sets nested too deeply, or on a window
// or webview pattern that does not compile.
#pragma once

#include "framework/acl/permission_tables.h"
#include "framework/json.h"
#include "framework/result.h"

namespace orvanel::context {

// Fills allowed_commands, denied_commands, command_scopes and global_scopes
// of `tables` from `capability` and tables.catalogues.
framework::Result<void> resolve_capability(const framework::Json& capability,
                                           framework::acl::PermissionTables& tables);

}  // namespace orvanel::context
