// The application's command handler: one command table of the thirteen
// native commands, looked up by name without allocating. The synchronous ones
// run on the calling (main) thread, the asynchronous ones on the worker pool.
// Declines any other name, leaving the call unanswered for the bridge's
// not-found answer.
#pragma once

#include "framework/invoke.h"

namespace orvanel {

bool handle_invoke(framework::Invoke call);
bool handle_invoke_call_once(framework::Invoke call);

}  // namespace orvanel
