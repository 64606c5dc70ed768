// The built-in "webview" command group: the open webviews, a webview's place
// and size inside its window, and "internal_toggle_devtools", which this build
// answers with an error: it carries no developer tools. The window backend
// measures; this part reads the arguments and shapes the replies.
//
// A command acts on the webview named by the optional argument "label", or
// on the caller's own webview. Main thread; every command answers at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugin.h"
#include "framework/plugins/window_plugin.h"

namespace orvanel::framework::plugins {

inline constexpr std::string_view kNoDevtoolsText = "this build carries no developer tools";

struct WebviewFacts {
  std::string label;
  std::string window_label;
  double scale_factor = 1;
  LogicalRect bounds;  // inside its window's content area
};

class WebviewBackend {
 public:
  virtual ~WebviewBackend() = default;
  // In creation order.
  virtual std::vector<WebviewFacts> webviews() const = 0;
};

std::unique_ptr<Plugin> make_webview_plugin(std::shared_ptr<WebviewBackend> backend);

}  // namespace orvanel::framework::plugins
