#include "framework/plugins/webview_plugin.h"

#include "framework/args.h"
#include "framework/plugins/plugin_commands.h"

namespace orvanel::framework::plugins {
namespace {

class WebviewPlugin final : public CommandPlugin {
 public:
  explicit WebviewPlugin(std::shared_ptr<WebviewBackend> backend)
      : CommandPlugin("webview"), m_backend(std::move(backend)) {
    add_command("get_all_webviews", [this](Invoke& call) {
      Json list = Json::array();
      for (const WebviewFacts& webview : m_backend->webviews())
        list.push_back(Json{{"label", webview.label}, {"windowLabel", webview.window_label}});
      call.resolver.resolve(list);
    });
    add_command("webview_position", [this](Invoke& call) {
      auto webview = target(call);
      if (!webview) return;
      call.resolver.resolve(position_json(webview->bounds.x, webview->bounds.y, webview->scale_factor));
    });
    add_command("webview_size", [this](Invoke& call) {
      auto webview = target(call);
      if (!webview) return;
      call.resolver.resolve(size_json(webview->bounds.width, webview->bounds.height, webview->scale_factor));
    });
    add_command("internal_toggle_devtools",
                [](Invoke& call) { call.resolver.reject(std::string(kNoDevtoolsText)); });
  }

 private:
  // The webview the "label" argument names, or the caller's own; rejects the
  // call when there is none.
  std::optional<WebviewFacts> target(Invoke& call) const {
    auto label = get_arg<std::optional<std::string>>(call, "label");
    if (!ok_or_reject(call, label)) return std::nullopt;
    std::string wanted = label->value_or(call.message.webview_label);
    for (WebviewFacts& webview : m_backend->webviews())
      if (webview.label == wanted) return std::move(webview);
    call.resolver.reject("webview \"" + wanted + "\" is not open");
    return std::nullopt;
  }

  std::shared_ptr<WebviewBackend> m_backend;
};

}  // namespace

std::unique_ptr<Plugin> make_webview_plugin(std::shared_ptr<WebviewBackend> backend) {
  return std::make_unique<WebviewPlugin>(std::move(backend));
}

}  // namespace orvanel::framework::plugins
