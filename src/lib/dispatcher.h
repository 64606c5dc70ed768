// The application's command handler: recognises the thirteen native commands
// by name, runs the synchronous ones on the calling (main) thread and moves
// the asynchronous ones into a task of the async runtime. Declines any other
// name, leaving the call unanswered for the bridge's not-found answer.
#pragma once

#include "framework/invoke.h"

namespace orvanel {

bool handle_invoke(framework::Invoke call);
bool handle_invoke_call_once(framework::Invoke call);

}  // namespace orvanel
