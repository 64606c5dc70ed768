// One window with its webview: creates them from WindowSettings, serves the
// application scheme, carries bridge calls over the ipc scheme and delivers
// channel messages and events. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/application.h"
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

  void load_uri(const std::string& uri);
  // Any thread: queue one callback message for the current page.
  void deliver(std::uint32_t callback_id, std::string json_text);

 private:
  static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_bridge_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);

  void handle_ipc(WebKitURISchemeRequest* request);
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void answer_reply_fetch(WebKitURISchemeRequest* request, std::string_view id, bool token_ok);
  // The caller as the bridge sees it; only the current token makes a call local.
  CallRequest describe_call(std::string command, bool token_ok) const;
  std::uint64_t stash_byte_array(std::vector<std::uint8_t> bytes);
  void renew_bridge_script();
  void flush_deliveries();

  Application& m_app;
  std::string m_label;
  GtkWindow* m_window = nullptr;
  WebKitWebView* m_webview = nullptr;
  WebKitUserContentManager* m_content = nullptr;
  std::string m_token;
  // Byte-array replies of script-message calls, waiting for the page to fetch them.
  std::map<std::uint64_t, std::vector<std::uint8_t>> m_stashed;
  std::uint64_t m_next_stash = 1;

  std::mutex m_delivery_mutex;
  std::vector<std::pair<std::uint32_t, std::string>> m_pending;
  bool m_flush_scheduled = false;
};

}  // namespace orvanel::framework::gtk
