// The client as assembled for production, serving the dialog test pages, plus
// a test plugin "dlgtest" through which the pages learn the test's folder and
// report what each dialog answered ("DLG <name> <ok|FAIL> <detail>" on
// standard output). The test answers the dialogs with xdotool.
#include <cstdio>
#include <string>

#include "framework/gtk/webkit_compat.h"
#include "framework/gtk/webview_host.h"
#include "framework/gtk/window_registry.h"
#include "lib/run.h"

namespace {

using namespace orvanel::framework;

std::string g_folder;  // where the test keeps the files it picks

class DialogTestPlugin final : public Plugin {
 public:
  const std::string& name() const override { return m_name; }

  bool handle(const std::string& command, Invoke& call) override {
    const Json* args = std::get_if<Json>(&call.message.body);
    if (command == "folder") {
      call.resolver.resolve(g_folder);
    } else if (command == "report") {
      std::printf("DLG %s %s %s\n", (*args)["name"].get<std::string>().c_str(),
                  (*args)["ok"].get<bool>() ? "ok" : "FAIL", (*args)["detail"].get<std::string>().c_str());
      std::fflush(stdout);
      call.resolver.resolve(nullptr);
    } else if (command == "echo") {
      call.resolver.resolve(*args);
    } else if (command == "close_window") {
      call.resolver.resolve(nullptr);
      if (gtk::WebviewHost* host = gtk::find_window("main")) gtk_window_close(host->window());
    } else {
      return false;
    }
    return true;
  }

 private:
  std::string m_name = "dlgtest";
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_folder = argv[1];
  AppBuilder builder = orvanel::assemble_builder();
  builder.plugin(std::make_unique<DialogTestPlugin>());
  GeneratedContext context = orvanel::build_context(orvanel::context::embedded_asset_table());
  // The test plugin passes from any page; everything else meets the real check.
  AccessCheck real_check = make_acl_access_check(context.permissions);
  builder.access_check([real_check](const std::string& command, const InvokeMessage& message) {
    if (command.starts_with("plugin:dlgtest|")) return AccessDecision{true, nullptr};
    return real_check(command, message);
  });
  orvanel::build_and_run(std::move(builder), std::move(context));
}
