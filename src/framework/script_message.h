// A script message of the bridge read into the call it makes, free of any
// toolkit: its token names the calling document (or none), its command is
// decoded and its JSON arguments parsed within their limits. Main thread.
#pragma once

#include <string_view>

#include "framework/bridge.h"
#include "framework/page_state.h"
#include "framework/result.h"

namespace orvanel::framework {

// The call, or the text of the error that the message is answered with.
Result<CallRequest> read_script_message(const PageState& state, std::string_view window_label,
                                        std::string_view text);

}  // namespace orvanel::framework
