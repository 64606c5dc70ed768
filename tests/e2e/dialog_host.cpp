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

// A copy, so that a missing key reads as null instead of failing an assertion.
Json args_of(const Invoke& call) { return std::get<Json>(call.message.body); }

class DialogTestPlugin final : public Plugin {
 public:
  DialogTestPlugin() : Plugin("dlgtest") {
    add_command("folder", RunsOn::main, [](Invoke&) -> CommandResult { return g_folder; });
    add_command("report", RunsOn::main, [](Invoke& call) -> CommandResult {
      Json args = args_of(call);
      std::printf("DLG %s %s %s\n", args["name"].get<std::string>().c_str(),
                  args["ok"].get<bool>() ? "ok" : "FAIL",
                  args["detail"].get<std::string>().c_str());
      std::fflush(stdout);
      return nullptr;
    });
    add_command("echo", RunsOn::main, [](Invoke& call) -> CommandResult { return args_of(call); });
    add_command("close_window", RunsOn::main, [](Invoke&) -> CommandResult {
      // Closed once the answer is on its way.
      g_idle_add(
          [](gpointer) -> gboolean {
            if (gtk::WebviewHost* host = gtk::find_window("main")) gtk_window_close(host->window());
            return G_SOURCE_REMOVE;
          },
          nullptr);
      return nullptr;
    });
  }

 private:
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
