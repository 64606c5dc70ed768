#include "framework/plugins/plugin_commands.h"

namespace orvanel::framework::plugins {

void run_blocking(const Invoke& call, std::function<void()> task) {
  if (call.app.runtime) {
    call.app.runtime->spawn(std::move(task));
    return;
  }
  task();
}

}  // namespace orvanel::framework::plugins
