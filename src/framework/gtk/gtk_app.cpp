// The window backend's run loop: GTK and WebKit on the main thread.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "framework/application.h"
#include "framework/gtk/webkit_compat.h"
#include "framework/gtk/webview_host.h"
#include "framework/scheme/app_scheme.h"

namespace orvanel::framework {

Result<void> Application::run() {
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open a display");
  std::vector<std::unique_ptr<gtk::WebviewHost>> hosts;
  for (const auto& settings : m_context.config.app.windows) {
    if (!settings.create) continue;
    auto host = std::make_unique<gtk::WebviewHost>(*this, settings);
    // Closing the window ends the event loop, and with it the process.
    g_signal_connect(host->window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                       gtk_main_quit();
                     }),
                     nullptr);
    std::string start = settings.start_page;
    while (!start.empty() && start.front() == '/') start.erase(0, 1);
    host->load_uri(std::string(kAppOrigin) + "/" + start);
    hosts.push_back(std::move(host));
  }
  if (hosts.empty()) return make_error("no window to open");
  gtk_main();
  // Workers may still be running (a speech, a download): end here instead of
  // running static destructors under them. Log records are flushed as written.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace orvanel::framework
