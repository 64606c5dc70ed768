/*
 * Starts the application in three steps. It assembles the builder with its plugins, managed state
 * and command handler. It builds the generated context from the embedded assets on a separate
 * large-stack thread. Then it builds the app and runs its event loop on the main thread. Any
 * failure along the way prints a message to standard error and aborts.
 */
#include "lib/run.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "context/generated_context.h"
#include "framework/gtk/gtk_builtin_groups.h"
#include "framework/gtk/gtk_main_thread.h"
#include "framework/gtk/gtk_menu_groups.h"
#include "framework/plugins/plugins.h"
#include "lib/context_thread.h"
#include "lib/dispatcher.h"
#include "sentry_monitoring/sentry_monitoring.h"

namespace orvanel {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  // Flushed before abort so that the message is not left sitting in a buffer.
  std::fflush(stderr);
  std::abort();
}

}  // namespace

framework::AppBuilder assemble_builder() {
  using namespace framework::plugins;
  framework::AppBuilder builder;
  builder.main_thread_poster(&framework::gtk::post_to_main);
  builder.backend_groups(&framework::gtk::make_gtk_builtin_groups);
  builder.backend_groups(&framework::gtk::make_gtk_menu_groups);
  builder.plugin(make_log_plugin())
      .plugin(make_fs_plugin())
      .plugin(make_http_plugin())
      .plugin(make_shell_plugin())
      .plugin(make_process_plugin())
      .plugin(make_opener_plugin())
      .plugin(make_dialog_plugin())
      .plugin(make_deep_link_plugin())
      .plugin(make_notification_plugin())
      .plugin(framework::make_named_plugin("android-utility"))
      .plugin(framework::make_named_plugin("speech"));
  // Registers the shared SentryState that the dispatcher's error-reporting commands fetch for each
  // call.
  builder.manage(std::make_shared<sentry_monitoring::SentryState>());
  builder.plugin(framework::make_named_plugin("apk-installer"));
  builder.invoke_handler(&handle_invoke_call_once);
  builder.setup([](framework::Application&) -> framework::Result<void> { return {}; });
  return builder;
}

framework::GeneratedContext build_context(const context::AssetTable& assets) {
  framework::GeneratedContext context;
  // The lambda captures context by reference, which works because the thread is joined before
  // context is returned.
  auto joined = run_on_context_thread([&] { context::build_generated_context(context, assets); });
  // Only a failure to create the thread reaches this point.
  if (!joined) fatal(joined.error());
  return context;
}

void build_and_run(framework::AppBuilder builder, framework::GeneratedContext context) {
  auto app = builder.build(std::move(context));
  if (!app) fatal("error while running the application: " + app.error());
  auto ran = (*app)->run();
  // Any return from run is fatal: a successful return reports "event loop ended" and a failure
  // reports its own error.
  fatal("error while running the application: " +
        (ran ? std::string("event loop ended") : ran.error()));
}

void run() {
  framework::AppBuilder builder = assemble_builder();
  framework::GeneratedContext context = build_context(context::embedded_asset_table());
  build_and_run(std::move(builder), std::move(context));
}

void program_entry() { run(); }

}  // namespace orvanel
