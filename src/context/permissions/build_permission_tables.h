// The permission tables of the generated context, built from the data
// compiled into the executable: the catalogues, the capability "default"
// resolved against them, the scope caches and the prepared call scopes.
//
// Called once, on the context thread. The data is fixed, so building does
// not fail in a shipped build; if it ever does, build_permission_tables()
// reports the reason on standard error and aborts, as every failure of the
// context thread does. try_build_permission_tables() returns the reason.
#pragma once

#include <memory>

#include "framework/acl/permission_tables.h"
#include "framework/result.h"

namespace orvanel::context {

std::shared_ptr<const framework::acl::PermissionTables> build_permission_tables();

framework::Result<std::shared_ptr<const framework::acl::PermissionTables>>
try_build_permission_tables();

}  // namespace orvanel::context
