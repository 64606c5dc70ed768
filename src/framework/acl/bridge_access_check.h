// The bridge's access check made from the permission tables: a call passes
// with the scopes that check_call resolved, or is refused. Without tables
// nothing is granted.
#pragma once

#include <memory>

#include "framework/acl/permission_tables.h"
#include "framework/bridge.h"

namespace orvanel::framework {

AccessCheck make_acl_access_check(std::shared_ptr<const acl::PermissionTables> tables);

}  // namespace orvanel::framework
