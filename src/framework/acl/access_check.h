// The access check in front of every page call, application commands
// included: a pure function of the permission tables and the call.
//
// Order: bad input (a NUL in the command key or a label) is refused; a key in
// the denied table is refused whatever else holds; then the call passes when
// the allowed table holds the key and one of its grants matches the caller.
// A grant matches when its context fits the page (local: served by the
// application scheme; remote: a page whose URL its pattern matches) and one of
// its webview patterns matches the webview label or one of its window
// patterns the window label.
//
// Any thread; no lock. A passing call allocates nothing: its scopes were
// prepared with the tables. A refused call yields the refusal text, and
// nothing of the call runs.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/acl/call_access.h"
#include "framework/acl/command_key.h"
#include "framework/acl/permission_tables.h"
#include "framework/invoke.h"
#include "framework/result.h"

namespace orvanel::framework::acl {

struct CallSite {
  std::string_view command;  // the key as sent: "plugin:fs|read_file" or "get_desktop_arch"
  std::string_view window_label;
  std::string_view webview_label;
  CallOrigin origin = CallOrigin::local;
  std::string_view url;  // the calling page's URL; read for remote contexts only
};

// Passing: the scopes of a plugin call (never null for one), or null for an
// application command. Refused: the refusal text as the error.
Result<std::shared_ptr<const CallAccess>> check_call(const PermissionTables& tables,
                                                     const CallSite& call);
Result<std::shared_ptr<const CallAccess>> check_call(const PermissionTables& tables,
                                                     std::string_view command,
                                                     const InvokeMessage& message);

}  // namespace orvanel::framework::acl
