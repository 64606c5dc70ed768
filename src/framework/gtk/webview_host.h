// One window with its webview: creates them from WindowSettings, serves the
// application scheme, carries bridge calls over the ipc scheme and delivers
// channel messages and events. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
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
  GtkWidget* menu_bar() const { return m_menu_bar; }
  // Shows a menu bar above the webview in place of the current one; nullptr
  // removes it. The box holds its own reference while the bar is shown.
  void set_menu_bar(GtkWidget* bar);

  void load_uri(const std::string& uri);
  // Any thread: queue one callback message for the current page.
  void deliver(std::uint32_t callback_id, std::string json_text);

 private:
  struct PageToken {
    std::string token;
    std::optional<std::string> committed_url;  // the document's URL once it is in
  };
  static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_bridge_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);

  void handle_ipc(WebKitURISchemeRequest* request);
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void answer_reply_fetch(WebKitURISchemeRequest* request, std::string_view id,
                          std::string_view token);
  // The caller as the bridge sees it: local only for a token whose document
  // was committed from the application scheme.
  CallRequest describe_call(std::string command, const PageToken* caller) const;
  std::uint64_t stash_byte_array(std::string token, std::vector<std::uint8_t> bytes);
  void renew_bridge_script();
  void commit_newest_token();
  const PageToken* find_token(std::string_view token) const;
  void flush_deliveries();

  Application& m_app;
  std::string m_label;
  GtkWindow* m_window = nullptr;
  WebKitWebView* m_webview = nullptr;
  GtkBox* m_content_box = nullptr;
  GtkWidget* m_menu_bar = nullptr;
  WebKitUserContentManager* m_content = nullptr;
  // The tokens of the committed document and of a load in progress, newest
  // last: a navigation that never commits leaves the current page working,
  // and each call is judged by the URL of the document that holds its token,
  // never by the URL of a load still in progress.
  std::vector<PageToken> m_tokens;
  // Byte-array replies of script-message calls, waiting for the page that
  // holds their token to fetch them.
  struct Stashed {
    std::string token;
    std::vector<std::uint8_t> bytes;
  };
  std::map<std::uint64_t, Stashed> m_stashed;
  std::uint64_t m_next_stash = 1;

  std::mutex m_delivery_mutex;
  std::vector<std::pair<std::uint32_t, std::string>> m_pending;
  bool m_flush_scheduled = false;
};

}  // namespace orvanel::framework::gtk
