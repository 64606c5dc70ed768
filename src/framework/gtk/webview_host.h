// One window with its webview: creates them from WindowSettings, serves the
// application scheme and hands the bridge's traffic to its transport
// (bridge_transport.h). Main thread only.
#pragma once

#include <string>

#include "framework/application.h"
#include "framework/gtk/bridge_transport.h"
#include "framework/gtk/webkit_compat.h"

namespace orvanel::framework::gtk {

class WebviewHost {
 public:
  WebviewHost(Application& app, const WindowSettings& settings);
  ~WebviewHost();
  WebviewHost(const WebviewHost&) = delete;
  WebviewHost& operator=(const WebviewHost&) = delete;

  GtkWindow* window() const { return m_window; }
  WebKitWebView* webview() const { return m_webview; }
  const std::string& label() const { return m_label; }
  GtkWidget* menu_bar() const { return m_menu_bar; }
  // Shows a menu bar above the webview in place of the current one; nullptr
  // removes it. The box holds its own reference while the bar is shown.
  void set_menu_bar(GtkWidget* bar);

  void load_uri(const std::string& uri);

 private:
  static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_bridge_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);

  Application& m_app;
  std::string m_label;
  GtkWindow* m_window = nullptr;
  WebKitWebView* m_webview = nullptr;
  GtkBox* m_content_box = nullptr;
  GtkWidget* m_menu_bar = nullptr;
  WebKitUserContentManager* m_content = nullptr;
  BridgeTransport m_transport;
};

}  // namespace orvanel::framework::gtk
