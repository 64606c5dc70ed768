// The engine floor: a bare WebKitGTK window that loads the bench page from a
// custom scheme and answers the page's calls with the same transport as the
// client (a script message with a reply; a large byte reply handed over by
// the client's web-process module from a sealed memfd, a small one fetched
// raw from the ipc: scheme), but with no framework, no access check and no
// asset table. Its window has the client's size. Whatever the client spends
// above this program is ours.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "framework/gtk/web_process/byte_reply_protocol.h"

namespace {

// The same protocol as the client's page script: "<command>\n<json>" out;
// back '0' + JSON, '1' + error JSON, '2' + the id of a byte reply to fetch,
// or '3' + the id of a byte reply the module has handed over.
constexpr const char* kBridgeScript = R"js((function () {
  const handler = window.webkit.messageHandlers.floor;
  const postMessage = handler.postMessage.bind(handler);
  function toArray(bytes) {
    const array = new Array(bytes.length);
    for (let i = 0; i < bytes.length; ++i) array[i] = bytes[i];
    return array;
  }
  const shared = new Map();
  function receiveBytes(target, id, bytes) { shared.set(id, bytes); }
  async function invoke(command, args) {
    const reply = await postMessage(command + '\n' + JSON.stringify(args === undefined ? {} : args));
    const kind = reply.charCodeAt(0);
    if (kind === 48) return JSON.parse(reply.substring(1));
    if (kind === 49) throw JSON.parse(reply.substring(1));
    if (kind === 51) {
      const id = Number(reply.substring(1));
      const bytes = shared.get(id);
      shared.delete(id);
      return toArray(bytes);
    }
    const response = await fetch('ipc://localhost/' + reply.substring(1), { cache: 'no-store' });
    return toArray(new Uint8Array(await response.arrayBuffer()));
  }
  window.__nativeBridge = { invoke, __receiveBytes: receiveBytes };
})();)js";

// Byte replies waiting for the page, by id. An entry leaves when send_shared copies it into a
// memfd or when on_ipc_request hands it over, so each reply goes out once.
std::map<unsigned, std::vector<char>> g_stash;
// Set in main before the page loads; send_shared posts its user message through it.
WebKitWebView* g_view = nullptr;
// Starts at 1, so a non-numeric ipc path, which std::atoi reads as 0, finds no reply.
unsigned g_next_stash = 1;

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// The two string fields the bench page sends ("path", "message"), without a
// JSON library: enough for the page's own texts.
std::string string_field(const std::string& json, const std::string& key) {
  // Matches only the compact "key":" form with no blank after the colon, as JSON.stringify writes
  // it; a missing key gives an empty string.
  auto at = json.find("\"" + key + "\":\"");
  if (at == std::string::npos) return {};
  std::string value;
  // The pattern is the key plus four characters, so for "path" the scan starts 8 characters past
  // the match and stops at the first unescaped quote.
  for (at += key.size() + 4; at < json.size() && json[at] != '"'; ++at) {
    // After a backslash, n and t become a newline and a tab, and any other character stands for
    // itself, so \" gives a quote.
    if (json[at] == '\\' && ++at < json.size()) {
      const char c = json[at];
      value += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      continue;
    }
    value += json[at];
  }
  return value;
}

// An unset HOME leaves the path starting at the root.
std::string kindle_folder() {
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") +
         "/Library/Containers/com.amazon.Kindle/Data/Library/Application Support/Kindle/My Kindle "
         "Content";
}

// Returns the reply in the bridge's format: '0' and JSON for a result, '1' and JSON for an error,
// or '2' and a stash id when the result is bytes; on_message then picks memfd or ipc delivery.
std::string answer(const std::string& command, const std::string& args) {
  if (command == "get_desktop_arch") return "0\"x86_64\"";
  if (command == "find_kindle_clippings") {
    std::string list = "0[";
    for (const char* folder : {"small", "large"}) {
      // "0[" is two characters, so the comma goes only before the second entry.
      if (list.size() > 2) list += ',';
      list +=
          "{\"path\":" + json_string(kindle_folder() + "/" + folder + "/My Clippings.txt") + "}";
    }
    return list + "]";
  }
  if (command == "read_kindle_clippings_file") {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(string_field(args, "path").c_str(), &contents, &length, nullptr))
      return "1\"cannot read\"";
    std::vector<char> bytes(contents, contents + length);
    g_free(contents);
    // Only the id goes back in the reply; the bytes wait in the stash.
    const unsigned id = g_next_stash++;
    g_stash[id] = std::move(bytes);
    return "2" + std::to_string(id);
  }
  if (command == "plugin:log|log") {
    std::printf("%s\n", string_field(args, "message").c_str());
    std::fflush(stdout);
    return "0null";
  }
  // Ends the process without replying to the page.
  if (command == "plugin:process|exit") std::exit(0);
  return "1\"unknown command\"";
}

void return_text(JSCContext* js, WebKitScriptMessageReply* reply, const std::string& text) {
  JSCValue* result = jsc_value_new_string(js, text.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
}

// on_message returns before the page answers, so the context and the reply are referenced here and
// released in the send's callback.
struct SharedSend {
  JSCContext* js;
  WebKitScriptMessageReply* reply;
  unsigned id;
};

// A large stashed reply goes to the page through the module, as the client
// sends it; the call is answered once the page holds the bytes.
bool send_shared(JSCValue* value, WebKitScriptMessageReply* reply, unsigned id) {
  const std::vector<char>& bytes = g_stash[id];
  // Below the protocol minimum, or when memfd_create fails, the bytes stay stashed and the false
  // result makes on_message send the '2' reply for an ipc fetch.
  if (bytes.size() < orvanel::framework::web_process::kSharedReplyMinimum) return false;
  const int fd = memfd_create("floor-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // Once sealed, the memfd can no longer be resized, written or resealed, so the receiving side
  // sees fixed bytes.
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  // The list takes over the descriptor, which is why it is not closed here.
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      orvanel::framework::web_process::kByteReplyMessage,
      g_variant_new(orvanel::framework::web_process::kByteReplyParameters, guint64{0}, guint64{id}),
      fds);
  g_object_unref(fds);
  // The bytes now live in the memfd, so the stash entry is dropped before sending.
  g_stash.erase(id);
  auto* sent = new SharedSend{static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value))),
                              webkit_script_message_reply_ref(reply), id};
  webkit_web_view_send_message_to_page(
      g_view, message, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* done = static_cast<SharedSend*>(data);
        WebKitUserMessage* answer =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        // A reply from the page side means the bytes arrived, so invoke gets '3' and the id and
        // takes the bytes from its shared map; with no reply the call fails with an error.
        return_text(done->js, done->reply,
                    answer ? "3" + std::to_string(done->id) : "1\"no web-process module\"");
        if (answer) g_object_unref(answer);
        webkit_script_message_reply_unref(done->reply);
        g_object_unref(done->js);
        delete done;
      },
      sent);
  return true;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  // Text before the first newline is the command and the rest is its JSON arguments.
  char* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);
  const auto newline = message.find('\n');
  std::string reply_text = answer(message.substr(0, newline), message.substr(newline + 1));
  // Returning TRUE in both paths keeps the reply with this handler: send_shared answers it later,
  // or return_text answers it now.
  if (reply_text[0] == '2' && send_shared(value, reply, std::stoul(reply_text.substr(1))))
    return TRUE;
  return_text(jsc_value_get_context(value), reply, reply_text);
  return TRUE;
}

// Takes over the caller's reference to body. The CORS header lets the floor: page read ipc:
// responses with fetch.
void finish(WebKitURISchemeRequest* request, GBytes* body, const char* type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // The root maps to index.html, and any ".." is refused below so requests stay under
  // BENCH_FRONTEND_DIR.
  if (path == "/" || path.empty()) path = "/index.html";
  gchar* contents = nullptr;
  gsize length = 0;
  const std::string file = std::string(BENCH_FRONTEND_DIR) + path;
  if (path.find("..") != std::string::npos ||
      !g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Only .js gets a script type; every other file is served as HTML.
  finish(request, g_bytes_new_take(contents, length),
         path.ends_with(".js") ? "text/javascript" : "text/html");
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
  // The path is "/<id>"; skipping the slash leaves the decimal id from the '2' reply.
  const unsigned id =
      static_cast<unsigned>(std::atoi(webkit_uri_scheme_request_get_path(request) + 1));
  auto found = g_stash.find(id);
  if (found == g_stash.end()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "reply is gone");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Moving the vector to the heap lets the GBytes point into it without a copy; its free function
  // deletes it when WebKit is done with the body.
  auto* bytes = new std::vector<char>(std::move(found->second));
  g_stash.erase(found);
  finish(request,
         g_bytes_new_with_free_func(
             bytes->data(), bytes->size(),
             [](gpointer p) { delete static_cast<std::vector<char>*>(p); }, bytes),
         "application/octet-stream");
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  WebKitWebContext* context = webkit_web_context_new();
  // The web-process module that hands byte replies to the page is loaded from this directory.
  webkit_web_context_set_web_extensions_directory(context, BENCH_WEB_PROCESS_DIR);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Both schemes are marked secure and CORS-enabled before the page loads, so its fetch from
  // floor: to ipc: is allowed.
  for (const char* scheme : {"floor", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, "floor", on_page_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "ipc", on_ipc_request, nullptr, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The name matches window.webkit.messageHandlers.floor in the bridge script and the detail of
  // the signal below.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_message),
                   nullptr);
  // Injected at document start in the top frame, so window.__nativeBridge exists before the page's
  // own scripts run.
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_view = view;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(BENCH_WINDOW_WIDTH),
                              static_cast<int>(BENCH_WINDOW_HEIGHT));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "floor://localhost/index.html");
  gtk_main();
  return 0;
}
