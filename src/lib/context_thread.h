// The dedicated thread on which the application context is built: named, with
// an 8 MiB stack, joined by the caller. Called from the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "framework/result.h"

namespace orvanel {

inline constexpr std::size_t kContextThreadStackSize = 8u << 20;
inline constexpr std::string_view kContextThreadName = "context-builder";

// Runs `work` on a new thread of the given stack size and waits for it. Fails
// with "unable to create thread with 8MiB stack: <system error>".
framework::Result<void> run_on_context_thread(const std::function<void()>& work,
                                              std::size_t stack_size = kContextThreadStackSize);

}  // namespace orvanel
