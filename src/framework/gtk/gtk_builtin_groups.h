// The built-in command groups that this backend answers: "window", "webview"
// and "image". The assembly hands make_gtk_builtin_groups to
// AppBuilder::backend_groups. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "framework/application.h"

namespace orvanel::framework::gtk {

std::vector<std::unique_ptr<Plugin>> make_gtk_builtin_groups(Application& app);

}  // namespace orvanel::framework::gtk
