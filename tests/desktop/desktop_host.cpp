// The client as assembled for production, plus a test plugin "e2e" through
// which the test pages report their checks and drive the window. Each report
// becomes one line "E2E <name> <ok|FAIL> <detail>" on standard output.
//
// Arguments: "--scenario=<name>" picks what the pages do; "--remote=<url>" is
// the loopback server's address. E2E_STATE_DIR names a folder that outlives
// a restart: the number of page loads and the stand-in programs' records.
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "framework/child_process.h"
#include "framework/gtk/navigation_guard.h"
#include "framework/gtk/webkit_compat.h"
#include "framework/gtk/webview_host.h"
#include "framework/gtk/window_registry.h"
#include "lib/run.h"

namespace {

using namespace orvanel::framework;
namespace fs = std::filesystem;

std::string g_scenario;
std::string g_remote;

fs::path state_dir() {
  const char* dir = std::getenv("E2E_STATE_DIR");
  return dir ? fs::path(dir) : fs::temp_directory_path();
}

gtk::WebviewHost* main_host() { return gtk::find_window("main"); }

// Counts the page loads of this client across restarts.
int count_load() {
  fs::path file = state_dir() / "loads";
  int loads = 0;
  std::ifstream(file) >> loads;
  std::ofstream(file) << ++loads;
  return loads;
}

Json window_state() {
  GtkWindow* window = main_host()->window();
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  GdkWindowState state = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
  const char* manager = gdk_x11_screen_get_window_manager_name(gdk_screen_get_default());
  return Json{{"iconified", (state & GDK_WINDOW_STATE_ICONIFIED) != 0},
              {"focused", (state & GDK_WINDOW_STATE_FOCUSED) != 0},
              {"active", gtk_window_is_active(window) != 0},
              {"manager", manager ? manager : ""}};
}

// WM_CLASS as the X server holds it for the window.
Json window_class() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(main_host()->window()));
  XClassHint hint{};
  Json result = Json::object();
  if (XGetClassHint(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), &hint)) {
    result = Json{{"name", hint.res_name ? hint.res_name : ""},
                  {"class", hint.res_class ? hint.res_class : ""}};
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  return result;
}

Json speeches() {
  Json pids = Json::array();
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(state_dir() / "speech", ignored))
    pids.push_back(entry.path().filename().string());
  return pids;
}

// A copy, so that a missing key reads as null instead of failing an assertion.
Json args_of(const Invoke& call) { return std::get<Json>(call.message.body); }

// Runs `work` on the main thread once the current answer is on its way.
void after_answer(std::function<void()> work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class E2ePlugin final : public Plugin {
 public:
  E2ePlugin() : Plugin("e2e") {
    add_command("loaded", RunsOn::main, [](Invoke& call) -> CommandResult {
      int loads = count_load();
      std::printf("E2E-LOADED %d %s\n", loads, call.message.url.c_str());
      std::fflush(stdout);
      return Json{{"loads", loads}, {"scenario", g_scenario}, {"remote", g_remote}};
    });
    add_command("report", RunsOn::main, [](Invoke& call) -> CommandResult {
      Json args = args_of(call);
      std::printf("E2E %s %s %s\n", args["name"].get<std::string>().c_str(),
                  args["ok"].get<bool>() ? "ok" : "FAIL",
                  args["detail"].get<std::string>().c_str());
      std::fflush(stdout);
      return nullptr;
    });
    add_command("window_state", RunsOn::main,
                [](Invoke&) -> CommandResult { return window_state(); });
    add_command("window_class", RunsOn::main,
                [](Invoke&) -> CommandResult { return window_class(); });
    add_command("iconify", RunsOn::main, [](Invoke&) -> CommandResult {
      gtk_window_iconify(main_host()->window());
      return nullptr;
    });
    add_command("flag", RunsOn::main, [](Invoke& call) -> CommandResult {
      // The test's signal to go on: a file of that name in the state folder.
      std::error_code ignored;
      return fs::exists(state_dir() / args_of(call)["name"].get<std::string>(), ignored);
    });
    add_command("speeches", RunsOn::main, [](Invoke&) -> CommandResult { return speeches(); });
    add_command("second_start", RunsOn::pool, [](Invoke& call) -> CommandResult {
      // The desktop starting the client again, with or without a deep link.
      Json args = args_of(call);
      std::vector<std::string> start_args;
      if (args.contains("url")) start_args.push_back(args["url"].get<std::string>());
      auto ended = run_program("/proc/self/exe", start_args, ProgramLookup::path_as_given, 0);
      if (!ended) return make_error(ended.error());
      return ended->code ? Json(*ended->code) : Json();
    });
    add_command("load_outside", RunsOn::main, [](Invoke& call) -> CommandResult {
      std::string url = args_of(call)["url"].get<std::string>();
      after_answer([url] { gtk::load_as_embedder(main_host()->webview(), url); });
      return nullptr;
    });
    add_command("close_window", RunsOn::main, [](Invoke&) -> CommandResult {
      after_answer([] { gtk_window_close(main_host()->window()); });
      return nullptr;
    });
  }

 private:
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.starts_with("--scenario=")) g_scenario = arg.substr(11);
    if (arg.starts_with("--remote=")) g_remote = arg.substr(9);
  }
  AppBuilder builder = orvanel::assemble_builder();
  builder.plugin(std::make_unique<E2ePlugin>());
  GeneratedContext context = orvanel::build_context(orvanel::context::embedded_asset_table());
  // The test plugin passes from any page; everything else meets the real check.
  AccessCheck real_check = make_acl_access_check(context.permissions);
  builder.access_check([real_check](const std::string& command, const InvokeMessage& message) {
    if (command.starts_with("plugin:e2e|")) return AccessDecision{true, nullptr};
    return real_check(command, message);
  });
  orvanel::build_and_run(std::move(builder), std::move(context));
}
