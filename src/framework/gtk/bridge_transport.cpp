/*
 * Connects one WebKit view to the application's bridge. At each load start PageState makes a new
 * document with its own token, and the bridge script carrying them goes into the top frame; at
 * commit PageState names the documents that have gone, and the bridge releases them. Calls arrive
 * as script messages, answered through a MessageReply, or as ipc-scheme requests, answered by
 * finish_ipc; both reach the bridge with a sink that carries the response back to the main thread.
 * Large byte answers go to the web-process module through shared memory, the rest are stashed for
 * the page to fetch. Callback messages from any thread are queued under a mutex and flushed in one
 * script.
 */
#include "framework/gtk/bridge_transport.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "framework/acl/call_arguments.h"
#include "framework/bridge_script.h"
#include "framework/gtk/gtk_main_thread.h"
#include "framework/gtk/web_process/byte_reply_protocol.h"
#include "framework/gtk/webkit_scheme.h"
#include "framework/script_message.h"

namespace orvanel::framework::gtk {
namespace {

// 16 random bytes written as 32 lowercase hex digits: a byte 0x0a appends "0a". hex holds two
// digits and the terminator.
std::string random_token() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();  // no safe token without randomness
  std::string token;
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    token += hex;
  }
  return token;
}

// The main thread is the one that owns the default GLib context, which is the context gtk_main
// runs.
bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

InvokeResponse error_response(std::string_view message) {
  return {InvokeResponse::Kind::error, to_json_text(Json(message)), {}};
}

}  // namespace

// PageState is given random_token as its generator and draws each document's token from it.
BridgeTransport::BridgeTransport(Application& app, std::string window_label)
    : m_app(app),
      m_label(std::move(window_label)),
      m_state(&random_token),
      m_cancel_sends(g_cancellable_new()) {}

// Pending page sends are cancelled first, so their callbacks see G_IO_ERROR_CANCELLED and do not
// fall back to answer_stashed on this object; then the page sink is detached so no more deliveries
// reach it.
BridgeTransport::~BridgeTransport() {
  g_cancellable_cancel(m_cancel_sends);
  g_object_unref(m_cancel_sends);
  if (m_message_context) g_object_unref(m_message_context);
  m_app.page_sink().detach();
}

void BridgeTransport::attach(WebKitWebView* view, WebKitUserContentManager* content) {
  m_view = view;
  m_content = content;
  // Without a page cache, Back and Forward load the page afresh: a new
  // document with its own token, never a restored one holding a stale token.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view), FALSE);
  g_signal_connect(view, "load-changed", G_CALLBACK(&BridgeTransport::on_load_changed), this);
  // From here on, messages sent to page channels arrive in deliver, possibly from worker threads.
  m_app.page_sink().attach([this](DocumentId document, std::uint32_t id, std::string text) {
    deliver(document, id, std::move(text));
  });
}

void BridgeTransport::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* transport = static_cast<BridgeTransport*>(self);
  if (event == WEBKIT_LOAD_STARTED) transport->begin_load();
  if (event == WEBKIT_LOAD_COMMITTED) transport->commit_load();
}

void BridgeTransport::begin_load() {
  // Only the top frame of the page being loaded learns the new token, so
  // calls from sub-frames and gone documents are told apart.
  const PageState::Document& document = m_state.begin_load();
  // Removing the previous load's script first leaves exactly one bridge script, the one with the
  // new token.
  webkit_user_content_manager_remove_all_scripts(m_content);
  WebKitUserScript* script = webkit_user_script_new(
      bridge_script(document.token, document.id).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(m_content, script);
  webkit_user_script_unref(script);
}

void BridgeTransport::commit_load() {
  const char* uri = webkit_web_view_get_uri(m_view);
  // A view without a URI passes an empty string to commit.
  for (DocumentId gone : m_state.commit(uri ? uri : "")) m_app.bridge().release_document(gone);
}

void BridgeTransport::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // A new reference is taken only when the context changes, and the previous one is dropped.
  if (JSCContext* context = jsc_value_get_context(value); context != m_message_context) {
    if (m_message_context) g_object_unref(m_message_context);
    m_message_context = static_cast<JSCContext*>(g_object_ref(context));
  }
  // A value that is not a string yields empty text, and read_script_message decides what that
  // means.
  GBytes* bytes = jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value) : nullptr;
  std::string_view text;
  if (bytes) {
    gsize length = 0;
    const void* data = g_bytes_get_data(bytes, &length);
    text = std::string_view(static_cast<const char*>(data), length);
  }
  auto call = read_script_message(m_state, m_label, text);
  // text points into bytes, so bytes is released only after read_script_message has used it.
  if (bytes) g_bytes_unref(bytes);
  if (!call) {
    MessageReply(value, reply)
        .send(static_cast<char>(MessageReplyKind::error) + to_json_text(Json(call.error())));
    return;
  }
  // Kept apart from call because call is moved into dispatch below, while byte answers still need
  // the caller.
  const DocumentId caller = call->message.document;

  // Answers on the main thread.
  auto answer = [this, reply = MessageReply(value, reply), caller](InvokeResponse response) {
    switch (response.kind) {
      case InvokeResponse::Kind::ok_json:
        reply.send(static_cast<char>(MessageReplyKind::json) + response.json_text);
        break;
      case InvokeResponse::Kind::error:
        reply.send(static_cast<char>(MessageReplyKind::error) + response.json_text);
        break;
      case InvokeResponse::Kind::ok_byte_array:
        answer_bytes(reply, caller, std::move(response.bytes));
        break;
    }
  };
  // The bridge may answer on any thread; off the main thread the answer is posted there, since the
  // reply and the page state are main-thread only.
  auto sink = [answer](InvokeResponse response) mutable {
    if (on_main_thread()) {
      answer(std::move(response));
      return;
    }
    post_to_main(
        [answer, response = std::move(response)]() mutable { answer(std::move(response)); });
  };
  m_app.bridge().dispatch(std::move(call).value(), std::move(sink));
}

void BridgeTransport::answer_bytes(const MessageReply& reply, DocumentId caller,
                                   std::vector<std::uint8_t> bytes) {
  // Only a caller that is still the current document gets the shared path; a gone caller falls
  // through to the stash, which drops the bytes.
  if (bytes.size() >= web_process::kSharedReplyMinimum && m_state.is_current(caller)) {
    // If sealing fails, the bytes are stashed instead.
    if (std::optional<SharedBytes> shared = SharedBytes::seal(bytes)) {
      send_shared(reply, caller, std::move(*shared), std::move(bytes));
      return;
    }
  }
  answer_stashed(reply, caller, std::move(bytes));
}

void BridgeTransport::answer_stashed(const MessageReply& reply, DocumentId caller,
                                     std::vector<std::uint8_t> bytes) {
  // A reply for a document that has gone is dropped with it.
  reply.send(static_cast<char>(MessageReplyKind::byte_array) +
             std::to_string(m_state.stash(caller, std::move(bytes)).value_or(0)));
}

void BridgeTransport::send_shared(const MessageReply& reply, DocumentId caller, SharedBytes shared,
                                  std::vector<std::uint8_t> bytes) {
  // Shared reply ids are counted per transport, starting at 1.
  const std::uint64_t id = m_next_shared_reply++;
  GUnixFDList* fds = shared.fd_list();
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      web_process::kByteReplyMessage,
      g_variant_new(web_process::kByteReplyParameters, static_cast<guint64>(caller),
                    static_cast<guint64>(id)),
      fds);
  g_object_unref(fds);
  // The page holds the bytes when the module answers; the call's own reply
  // then names them. Without the module, the bytes go the fetch's way.
  struct Sent {
    BridgeTransport* transport;
    MessageReply reply;
    DocumentId caller;
    std::uint64_t id;
    std::vector<std::uint8_t> bytes;
  };
  // The callback takes ownership through unique_ptr, so Sent is freed on every path; the bytes
  // travel with it for the fallback.
  auto* pending = new Sent{this, reply, caller, id, std::move(bytes)};
  webkit_web_view_send_message_to_page(
      m_view, message, m_cancel_sends,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        GError* error = nullptr;
        WebKitUserMessage* answer =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (answer) {
          g_object_unref(answer);
          // Any answer from the module means the page holds the bytes, so the call's reply only
          // names the shared id.
          sent->reply.send(static_cast<char>(MessageReplyKind::shared_bytes) +
                           std::to_string(sent->id));
          return;
        }
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_error_free(error);
        // Cancelled: the transport is being destroyed with its view.
        if (!cancelled)
          sent->transport->answer_stashed(sent->reply, sent->caller, std::move(sent->bytes));
      },
      pending);
}

void BridgeTransport::answer_reply_fetch(WebKitURISchemeRequest* request, std::string_view id,
                                         std::string_view token) {
  // Only the document that made the call may collect its reply.
  auto bytes = m_state.collect(id, token);
  if (!bytes) {
    finish_ipc(request, error_response("reply is gone"));
    return;
  }
  finish_ipc(request, {InvokeResponse::Kind::ok_byte_array, {}, std::move(*bytes)});
}

void BridgeTransport::handle_ipc(WebKitURISchemeRequest* request) {
  auto line = parse_ipc_url(webkit_uri_scheme_request_get_uri(request));
  if (!line) {
    finish_ipc(request, error_response("malformed bridge request"));
    return;
  }
  // Collecting a reply is part of the call that made it, not a command.
  if (std::string_view(line->command).starts_with(kReplyPath)) {
    answer_reply_fetch(request, std::string_view(line->command).substr(kReplyPath.size()),
                       line->token);
    return;
  }
  bool too_large = false;
  std::vector<std::uint8_t> body = read_request_body(request, too_large);
  // The body is read before anything else; a body over the limit sets too_large instead of failing
  // here.
  CallRequest call = m_state.describe_call(std::move(line->command), m_label, line->token);

  // The request may be answered later, so it is held; every sink path drops this reference once,
  // after finish_ipc.
  g_object_ref(request);
  auto sink = [request](InvokeResponse response) {
    if (on_main_thread()) {
      finish_ipc(request, std::move(response));
      g_object_unref(request);
      return;
    }
    post_to_main([request, response = std::move(response)]() mutable {
      finish_ipc(request, std::move(response));
      g_object_unref(request);
    });
  };

  if (too_large) {
    // Rejected through the sink, so the request is still finished and released.
    InvokeResolver(std::move(sink)).reject("arguments too large");
    return;
  }
  // A byte payload goes to the command as is; anything else must parse as call arguments or the
  // call is rejected.
  if (line->bytes_payload) {
    call.message.body = std::move(body);
  } else {
    auto args = acl::parse_call_arguments(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!args) {
      InvokeResolver(std::move(sink)).reject(args.error());
      return;
    }
    call.message.body = std::move(args).value();
  }
  m_app.bridge().dispatch(std::move(call), std::move(sink));
}

void BridgeTransport::deliver(DocumentId document, std::uint32_t callback_id,
                              std::string json_text) {
  std::lock_guard lock(m_delivery_mutex);
  m_pending.push_back({document, callback_id, std::move(json_text)});
  // Only the first message after a flush posts one; the rest join the queue that flush will take.
  if (m_flush_scheduled) return;
  m_flush_scheduled = true;
  post_to_main([this] { flush_deliveries(); });
}

void BridgeTransport::flush_deliveries() {
  std::vector<Pending> pending;
  {
    std::lock_guard lock(m_delivery_mutex);
    // The queue is swapped out and the flag cleared under the lock, so a message that arrives
    // during the flush schedules another one.
    pending.swap(m_pending);
    m_flush_scheduled = false;
  }
  // Messages for a document that has gone are lost; the tasks that sent
  // them run on.
  std::vector<std::pair<std::uint32_t, std::string>> batch;
  // Each message is kept only if its document is still the current one.
  for (auto& message : pending)
    if (m_state.is_current(message.document))
      batch.emplace_back(message.callback_id, std::move(message.json_text));
  if (batch.empty()) return;
  // One script per batch keeps the order and spares a round through the
  // engine per message.
  std::string script = delivery_script(m_state.current(), batch);
  webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace orvanel::framework::gtk
