#include "framework/gtk/gtk_app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "framework/application.h"
#include "framework/child_process.h"
#include "framework/gtk/present_window.h"
#include "framework/gtk/webkit_compat.h"
#include "framework/gtk/webview_host.h"
#include "framework/navigation_policy.h"
#include "framework/plugins/deep_link_plugin.h"

namespace orvanel::framework {
namespace {

// How long speech and other children that end with the client get to end
// on their own at exit.
constexpr std::chrono::milliseconds kChildrenGrace{1000};

}  // namespace

void name_the_program(const Config& config, const ProductIdentity& package) {
  if (!package.package_name.empty()) g_set_prgname(std::string(package.package_name).c_str());
  if (config.product_name) gdk_set_program_class(config.product_name->c_str());
}

Result<void> Application::run() {
  // A restart replaced the old image, whose children end now: collect them.
  collect_inherited_children();
  name_the_program(m_context.config, m_context.package);
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open a display");
  std::vector<std::unique_ptr<gtk::WebviewHost>> hosts;
  for (const auto& settings : m_context.config.app.windows) {
    if (!settings.create) continue;
    auto host = std::make_unique<gtk::WebviewHost>(*this, settings);
    // Closing the window ends the event loop, and with it the process.
    g_signal_connect(host->window(), "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
    host->load_uri(start_page_url(settings));
    hosts.push_back(std::move(host));
  }
  if (hosts.empty()) return make_error("no window to open");
  // A later start of the client brings the first window forward.
  if (Plugin* deep_link = bridge().find_plugin("deep-link")) {
    plugins::set_second_start_handler(
        *deep_link, [window = hosts.front()->window()] { gtk::present_window(window); });
  }
  gtk_main();
  end_client_children(kChildrenGrace);
  // Workers may still be running (a speech, a download): end here instead of
  // running static destructors under them. Log records are flushed as written.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace orvanel::framework
