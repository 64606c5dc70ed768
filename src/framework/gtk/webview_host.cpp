#include "framework/gtk/webview_host.h"

#include <openssl/rand.h>

#include <charconv>
#include <cstdio>
#include <memory>

#include "framework/bridge_script.h"
#include "framework/acl/call_arguments.h"
#include "framework/gtk/gtk_drop.h"
#include "framework/gtk/gtk_main_thread.h"
#include "framework/gtk/gtk_window_events.h"
#include "framework/gtk/navigation_guard.h"
#include "framework/gtk/webkit_scheme.h"
#include "framework/gtk/webkit_web_data.h"
#include "framework/gtk/window_registry.h"
#include "framework/log.h"
#include "framework/scheme/app_scheme.h"

namespace orvanel::framework::gtk {
namespace {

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

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace

WebviewHost::WebviewHost(Application& app, const WindowSettings& settings)
    : m_app(app), m_label(settings.label) {
  WebKitWebContext* context = make_web_context(app.dirs());
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAppScheme.data(), kIpcScheme.data()}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(),
                                         &WebviewHost::on_app_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kIpcScheme).c_str(),
                                         &WebviewHost::on_ipc_request, this, nullptr);

  m_content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(
      m_content, std::string(kBridgeMessageHandler).c_str(), nullptr);
  g_signal_connect(m_content,
                   ("script-message-with-reply-received::" + std::string(kBridgeMessageHandler)).c_str(),
                   G_CALLBACK(&WebviewHost::on_bridge_message), this);
  m_webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", m_content, nullptr));
  g_object_unref(context);
  WebKitSettings* web_settings = webkit_web_view_get_settings(m_webview);
  webkit_settings_set_enable_developer_extras(web_settings, settings.devtools.value_or(false));
  webkit_settings_set_enable_javascript(web_settings, !settings.javascript_disabled);
  if (settings.user_agent) webkit_settings_set_user_agent(web_settings, settings.user_agent->c_str());
  renew_bridge_script();
  g_signal_connect(m_webview, "load-changed", G_CALLBACK(&WebviewHost::on_load_changed), this);
  guard_navigation(app, m_webview, settings);

  m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(m_window, settings.title.c_str());
  gtk_window_set_default_size(m_window, static_cast<int>(settings.width),
                              static_cast<int>(settings.height));
  gtk_window_set_resizable(m_window, settings.resizable);
  gtk_window_set_decorated(m_window, settings.decorations);
  gtk_window_set_position(m_window, settings.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  GdkGeometry geometry{};
  int hints = 0;
  if (settings.min_width && settings.min_height) {
    geometry.min_width = static_cast<int>(*settings.min_width);
    geometry.min_height = static_cast<int>(*settings.min_height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (settings.max_width && settings.max_height) {
    geometry.max_width = static_cast<int>(*settings.max_width);
    geometry.max_height = static_cast<int>(*settings.max_height);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(m_window, nullptr, &geometry, GdkWindowHints(hints));
  const WindowIcon& icon = app.context().default_window_icon;
  if (!icon.rgba.empty()) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(icon.width),
                                                 static_cast<int>(icon.height),
                                                 static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(m_window, pixbuf);
    g_object_unref(pixbuf);
  }
  // A menu bar, when a page sets one, sits above the webview.
  m_content_box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_box_pack_end(m_content_box, GTK_WIDGET(m_webview), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_content_box));

  app.page_sink().attach([this](std::uint32_t id, std::string text) {
    deliver(id, std::move(text));
  });

  register_window(*this);
  watch_window_events(*this, app.events(), settings);
  if (settings.drag_drop_enabled) watch_file_drops(*this, app.events());

  if (settings.visible) {
    gtk_widget_show_all(GTK_WIDGET(m_window));
    if (settings.focus) gtk_window_present(m_window);
  }
}

WebviewHost::~WebviewHost() {
  unregister_window(*this);
  m_app.page_sink().detach();
}

void WebviewHost::set_menu_bar(GtkWidget* bar) {
  if (m_menu_bar == bar) return;
  if (m_menu_bar) gtk_container_remove(GTK_CONTAINER(m_content_box), m_menu_bar);
  m_menu_bar = bar;
  if (!bar) return;
  gtk_box_pack_start(m_content_box, bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
}

void WebviewHost::load_uri(const std::string& uri) { webkit_web_view_load_uri(m_webview, uri.c_str()); }

void WebviewHost::renew_bridge_script() {
  // A fresh token per document: only the top frame of the page being loaded
  // learns it, so calls from sub-frames and stale documents are told apart.
  m_tokens.push_back(PageToken{random_token(), std::nullopt});
  if (m_tokens.size() > 3) m_tokens.erase(m_tokens.begin());
  webkit_user_content_manager_remove_all_scripts(m_content);
  WebKitUserScript* script = webkit_user_script_new(
      bridge_script(m_tokens.back().token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(m_content, script);
  webkit_user_script_unref(script);
}

void WebviewHost::commit_newest_token() {
  if (m_tokens.empty()) return;
  const char* uri = webkit_web_view_get_uri(m_webview);
  m_tokens.back().committed_url = uri ? uri : "";
  m_tokens.erase(m_tokens.begin(), m_tokens.end() - 1);
  const std::string& current = m_tokens.back().token;
  std::erase_if(m_stashed, [&](const auto& entry) { return entry.second.token != current; });
}

const WebviewHost::PageToken* WebviewHost::find_token(std::string_view token) const {
  if (token.empty()) return nullptr;
  for (const auto& known : m_tokens)
    if (known.token == token) return &known;
  return nullptr;
}

void WebviewHost::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* host = static_cast<WebviewHost*>(self);
  if (event == WEBKIT_LOAD_STARTED) host->renew_bridge_script();
  // Once the new document is in, the earlier ones can no longer call.
  if (event == WEBKIT_LOAD_COMMITTED) host->commit_newest_token();
}

void WebviewHost::on_app_request(WebKitURISchemeRequest* request, gpointer self) {
  const auto& context = static_cast<WebviewHost*>(self)->m_app.context();
  answer_app_request(request, *context.assets, context.config.app.security);
}

void WebviewHost::on_ipc_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<WebviewHost*>(self)->handle_ipc(request);
}

CallRequest WebviewHost::describe_call(std::string command, const PageToken* caller) const {
  if (caller == nullptr || !caller->committed_url)
    return framework::describe_call(std::move(command), m_label, "", false);
  return framework::describe_call(std::move(command), m_label, *caller->committed_url, true);
}

std::uint64_t WebviewHost::stash_byte_array(std::string token, std::vector<std::uint8_t> bytes) {
  std::uint64_t id = m_next_stash++;
  m_stashed.emplace(id, Stashed{std::move(token), std::move(bytes)});
  return id;
}

gboolean WebviewHost::on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                                        WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<WebviewHost*>(self)->handle_message(value, reply);
  return TRUE;
}

void WebviewHost::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  GBytes* bytes = jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value) : nullptr;
  std::string_view text;
  if (bytes) {
    gsize length = 0;
    const void* data = g_bytes_get_data(bytes, &length);
    text = std::string_view(static_cast<const char*>(data), length);
  }
  auto message = parse_bridge_message(text);
  const PageToken* caller = message ? find_token(message->token) : nullptr;
  // A byte-array reply waits for the page that holds the caller's token.
  std::string token = caller ? caller->token : std::string();

  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  // Answers on the main thread.
  auto answer = [this, js, reply, token](InvokeResponse response) {
    std::string text;
    switch (response.kind) {
      case InvokeResponse::Kind::ok_json:
        text = static_cast<char>(MessageReplyKind::json) + response.json_text;
        break;
      case InvokeResponse::Kind::error:
        text = static_cast<char>(MessageReplyKind::error) + response.json_text;
        break;
      case InvokeResponse::Kind::ok_byte_array:
        // A reply for a page that has gone is dropped with its token.
        text = static_cast<char>(MessageReplyKind::byte_array) +
               std::to_string(find_token(token) ? stash_byte_array(token, std::move(response.bytes)) : 0);
        break;
    }
    GBytes* text_bytes = bytes_from_string(std::move(text));
    JSCValue* result = jsc_value_new_string_from_bytes(js, text_bytes);
    g_bytes_unref(text_bytes);
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };
  auto sink = [answer](InvokeResponse response) mutable {
    if (on_main_thread()) {
      answer(std::move(response));
      return;
    }
    post_to_main([answer, response = std::move(response)]() mutable { answer(std::move(response)); });
  };

  if (!message) {
    if (bytes) g_bytes_unref(bytes);
    InvokeResolver(std::move(sink)).reject("malformed bridge request");
    return;
  }
  CallRequest call = describe_call(std::move(message->command), caller);
  auto args = acl::parse_call_arguments(message->arguments);
  g_bytes_unref(bytes);
  if (!args) {
    InvokeResolver(std::move(sink)).reject(args.error());
    return;
  }
  call.message.body = std::move(args).value();
  m_app.bridge().dispatch(std::move(call), std::move(sink));
}

void WebviewHost::answer_reply_fetch(WebKitURISchemeRequest* request, std::string_view id,
                                     std::string_view token) {
  std::uint64_t key = 0;
  auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), key);
  auto found = m_stashed.end();
  if (error == std::errc() && end == id.data() + id.size()) found = m_stashed.find(key);
  // Only the page that made the call may collect its reply.
  if (found == m_stashed.end() || !find_token(token) || found->second.token != token) {
    finish_ipc(request, {InvokeResponse::Kind::error, to_json_text(Json("reply is gone")), {}});
    return;
  }
  std::vector<std::uint8_t> bytes = std::move(found->second.bytes);
  m_stashed.erase(found);
  finish_ipc(request, {InvokeResponse::Kind::ok_byte_array, {}, std::move(bytes)});
}

void WebviewHost::handle_ipc(WebKitURISchemeRequest* request) {
  auto line = parse_ipc_url(webkit_uri_scheme_request_get_uri(request));
  if (!line) {
    finish_ipc(request, {InvokeResponse::Kind::error, to_json_text(Json("malformed bridge request")), {}});
    return;
  }
  const PageToken* caller = find_token(line->token);
  // Collecting a reply is part of the call that made it, not a command.
  if (std::string_view(line->command).starts_with(kReplyPath)) {
    answer_reply_fetch(request, std::string_view(line->command).substr(kReplyPath.size()),
                       line->token);
    return;
  }
  bool too_large = false;
  std::vector<std::uint8_t> body = read_request_body(request, too_large);
  CallRequest call = describe_call(std::move(line->command), caller);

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
    InvokeResolver(std::move(sink)).reject("arguments too large");
    return;
  }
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

void WebviewHost::deliver(std::uint32_t callback_id, std::string json_text) {
  std::lock_guard lock(m_delivery_mutex);
  m_pending.emplace_back(callback_id, std::move(json_text));
  if (m_flush_scheduled) return;
  m_flush_scheduled = true;
  post_to_main([this] { flush_deliveries(); });
}

void WebviewHost::flush_deliveries() {
  std::vector<std::pair<std::uint32_t, std::string>> batch;
  {
    std::lock_guard lock(m_delivery_mutex);
    batch.swap(m_pending);
    m_flush_scheduled = false;
  }
  if (batch.empty()) return;
  // One script per batch keeps the order and spares a round through the
  // engine per message.
  std::string script = "window.__nativeBridge&&window.__nativeBridge.__deliver([";
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i) script += ',';
    script += '[' + std::to_string(batch[i].first) + ',' + batch[i].second + ']';
  }
  script += "]);";
  webkit_web_view_evaluate_javascript(m_webview, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace orvanel::framework::gtk
