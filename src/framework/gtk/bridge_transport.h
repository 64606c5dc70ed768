// Carries one webview's bridge traffic: calls come in as script messages and
// ipc-scheme requests, answers and callback messages go back to the page.
// Which document may call, with what standing, and which document a message
// is for, is the page state's decision (framework/page_state.h); this class
// only speaks WebKit. Main thread only, except deliver().
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/application.h"
#include "framework/gtk/message_reply.h"
#include "framework/gtk/shared_bytes.h"
#include "framework/gtk/webkit_compat.h"
#include "framework/page_state.h"

namespace orvanel::framework::gtk {

class BridgeTransport {
 public:
  BridgeTransport(Application& app, std::string window_label);
  ~BridgeTransport();
  BridgeTransport(const BridgeTransport&) = delete;
  BridgeTransport& operator=(const BridgeTransport&) = delete;

  // Takes the webview's load events and becomes the page callbacks' delivery.
  void attach(WebKitWebView* view, WebKitUserContentManager* content);

  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void handle_ipc(WebKitURISchemeRequest* request);
  // Any thread: queue one callback message for a document's page.
  void deliver(DocumentId document, std::uint32_t callback_id, std::string json_text);

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void begin_load();
  void commit_load();
  // A byte-array reply: large ones through the web-process module when it is
  // there, the rest stashed for the page to fetch.
  void answer_bytes(const MessageReply& reply, DocumentId caller, std::vector<std::uint8_t> bytes);
  void answer_stashed(const MessageReply& reply, DocumentId caller,
                      std::vector<std::uint8_t> bytes);
  void send_shared(const MessageReply& reply, DocumentId caller, SharedBytes shared,
                   std::vector<std::uint8_t> bytes);
  void answer_reply_fetch(WebKitURISchemeRequest* request, std::string_view id,
                          std::string_view token);
  void flush_deliveries();

  Application& m_app;
  std::string m_label;
  WebKitWebView* m_view = nullptr;
  WebKitUserContentManager* m_content = nullptr;
  PageState m_state;
  GCancellable* m_cancel_sends;
  // The script context that messages arrive in, held so that the engine
  // does not make and destroy one for every message.
  JSCContext* m_message_context = nullptr;
  std::uint64_t m_next_shared_reply = 1;

  struct Pending {
    DocumentId document;
    std::uint32_t callback_id;
    std::string json_text;
  };
  std::mutex m_delivery_mutex;
  std::vector<Pending> m_pending;
  bool m_flush_scheduled = false;
};

}  // namespace orvanel::framework::gtk
