/*
 * Answers the "webview" commands by asking the WebviewBackend for a fresh list on every call, so
 * nothing is cached between calls, and shapes the entries with the window group's size_json and
 * position_json.
 */
#include "framework/plugins/webview_plugin.h"

#include "framework/args.h"
#include "framework/plugins/plugin_commands.h"

namespace orvanel::framework::plugins {
namespace {

class WebviewPlugin final : public Plugin {
 public:
  explicit WebviewPlugin(std::shared_ptr<WebviewBackend> backend)
      : Plugin("webview"), m_backend(std::move(backend)) {
    add_command("get_all_webviews", RunsOn::main, [this](Invoke&) -> CommandResult {
      Json list = Json::array();
      for (const WebviewFacts& webview : m_backend->webviews())
        list.push_back(Json{{"label", webview.label}, {"windowLabel", webview.window_label}});
      return list;
    });
    add_command("webview_position", RunsOn::main, [this](Invoke& call) -> CommandResult {
      auto webview = target(call);
      if (!webview) return std::move(webview).take_error();
      // Logical bounds are paired with physical ones scaled by this webview's own factor.
      return position_json(webview->bounds.x, webview->bounds.y, webview->scale_factor);
    });
    add_command("webview_size", RunsOn::main, [this](Invoke& call) -> CommandResult {
      auto webview = target(call);
      if (!webview) return std::move(webview).take_error();
      return size_json(webview->bounds.width, webview->bounds.height, webview->scale_factor);
    });
    add_command("internal_toggle_devtools", RunsOn::main,
                [](Invoke&) -> CommandResult { return make_error(std::string(kNoDevtoolsText)); });
  }

 private:
  // The webview the "label" argument names, or the caller's own.
  Result<WebviewFacts> target(const Invoke& call) const {
    auto label = get_arg<std::optional<std::string>>(call, "label");
    if (!label) return std::move(label).take_error();
    // An absent "label" selects the caller's webview, and the error then names that label.
    std::string wanted = label->value_or(call.message.webview_label);
    // The list is a value returned by webviews(), so the matching entry is moved out of that local
    // copy; the first match in creation order wins.
    for (WebviewFacts& webview : m_backend->webviews())
      if (webview.label == wanted) return std::move(webview);
    return make_error("webview \"" + wanted + "\" is not open");
  }

  std::shared_ptr<WebviewBackend> m_backend;
};

}  // namespace

std::unique_ptr<Plugin> make_webview_plugin(std::shared_ptr<WebviewBackend> backend) {
  return std::make_unique<WebviewPlugin>(std::move(backend));
}

}  // namespace orvanel::framework::plugins
