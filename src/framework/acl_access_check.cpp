#include "framework/application.h"

namespace orvanel::framework {

// Until the permission model is wired in, refuse everything: no call passes
// without a grant.
AccessCheck make_acl_access_check(std::shared_ptr<const acl::PermissionTables>) {
  return [](const std::string&, const InvokeMessage&) { return AccessDecision{}; };
}

}  // namespace orvanel::framework
