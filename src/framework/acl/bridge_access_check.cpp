/*
 * Turns the permission tables into the bridge's access callback, which keeps the tables alive. A
 * call that check_call passes gets a passing decision with its scopes; a refused call, or any call
 * made without tables, gets a default decision.
 */
#include "framework/acl/bridge_access_check.h"

#include "framework/acl/access_check.h"

namespace orvanel::framework {

AccessCheck make_acl_access_check(std::shared_ptr<const acl::PermissionTables> tables) {
  if (!tables) return [](const std::string&, const InvokeMessage&) { return AccessDecision{}; };
  return [tables](const std::string& command, const InvokeMessage& message) {
    auto passed = acl::check_call(*tables, command, message);
    if (!passed) return AccessDecision{};
    return AccessDecision{true, std::move(passed).value()};
  };
}

}  // namespace orvanel::framework
