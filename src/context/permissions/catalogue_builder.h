// Builds the permission catalogues from their data: per-command entries by
// rule from each plugin's command list, plus the special entries and sets
// that the data spells out (command bundles, scope entries, the directory
// scopes and sets of "fs") and the application's own permissions.
//
// Context thread, once at start-up. Fails with a message on malformed data
// (unknown field, wrong type, repeated identifier); the embedded data is
// checked by the tests, so this never fails in a shipped build.
#pragma once

#include <span>

#include "framework/acl/permission_tables.h"
#include "framework/json.h"
#include "framework/result.h"

namespace orvanel::context {

using Catalogues = framework::acl::ByteOrderedMap<framework::acl::PermissionCatalogue>;

// `catalogue_data`: catalogue key to its rules. `app_permissions`: the
// application's permissions, each {"identifier", "commands": {"allow", "deny"}};
// when there are any they form the catalogue "__app-acl__".
framework::Result<Catalogues> build_catalogues(const framework::Json& catalogue_data,
                                               std::span<const framework::Json> app_permissions);

// JSON objects with their members in byte order of the keys, at every depth:
// the form scope values are kept in.
framework::Json with_sorted_members(const framework::Json& value);

}  // namespace orvanel::context
