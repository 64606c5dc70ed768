/*
 * Runs blocking work on the runtime's pool, or inline when there is no runtime; a refused spawn
 * rejects the call.
 */
#include "framework/plugins/plugin_commands.h"

namespace orvanel::framework::plugins {

bool run_blocking(const Invoke& call, std::function<void()> task) {
  if (!call.app.runtime) {
    task();
    return true;
  }
  if (call.app.runtime->spawn(std::move(task))) return true;
  call.resolver.reject(std::string(kAsyncRefusedText));
  return false;
}

}  // namespace orvanel::framework::plugins
