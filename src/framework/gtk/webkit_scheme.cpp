/*
 * Answers the webview's custom-scheme requests from main-thread callbacks. The GBytes helpers move
 * a string or byte vector to the heap and hand it to a GBytes that deletes it on its last unref,
 * so bodies go out without a copy. finish_request wraps such a GBytes in a memory stream, builds a
 * response with status, reason and headers, finishes the request and drops its own references.
 * finish_ipc maps each InvokeResponse kind to a status, reason and header set. answer_app_request
 * sends what serve_asset_request produces. read_request_body gives the bridge the posted body,
 * capped at kMaxIpcBody.
 */
#include "framework/gtk/webkit_scheme.h"

#include "framework/bridge_script.h"
#include "framework/scheme/asset_scheme.h"

namespace orvanel::framework::gtk {
namespace {

// 256 << 20 is 268,435,456 bytes (256 MiB); a body of exactly that size is accepted, one byte more
// sets too_large.
constexpr std::size_t kMaxIpcBody = 256u << 20;  // larger bodies are refused, not buffered

}  // namespace

GBytes* bytes_from_string(std::string text) {
  // The heap copy is never touched again after this, so the pointer and size given to the GBytes
  // stay valid until its free function deletes the string.
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

GBytes* bytes_from_vector(std::vector<std::uint8_t> data) {
  auto* owned = new std::vector<std::uint8_t>(std::move(data));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
}

void finish_request(WebKitURISchemeRequest* request, GBytes* body, unsigned status,
                    const char* reason,
                    const std::vector<std::pair<std::string, std::string>>& headers) {
  // The stream takes its own reference to `body`, so dropping the caller's reference at the end
  // leaves the data alive as long as the stream needs it.
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    // The name is compared without ASCII case, so "content-type" also sets the response's content
    // type; the field is still appended to the HTTP headers either way.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void finish_ipc(WebKitURISchemeRequest* request, InvokeResponse response) {
  // Shared by the ok_json and error kinds; only the byte-array kind sends a different
  // Content-Type.
  const std::vector<std::pair<std::string, std::string>> headers_json = {
      {"Content-Type", "application/json"},
      {"Access-Control-Allow-Origin", "*"},
      {"Cache-Control", "no-store"}};
  switch (response.kind) {
    case InvokeResponse::Kind::ok_json:
      finish_request(request, bytes_from_string(std::move(response.json_text)),
                     static_cast<unsigned>(IpcStatus::json), "OK", headers_json);
      break;
    case InvokeResponse::Kind::ok_byte_array:
      // Raw bytes go out as application/octet-stream under IpcStatus::byte_array, not as their
      // JSON array encoding.
      finish_request(request, bytes_from_vector(std::move(response.bytes)),
                     static_cast<unsigned>(IpcStatus::byte_array), "Accepted",
                     {{"Content-Type", "application/octet-stream"},
                      {"Access-Control-Allow-Origin", "*"},
                      {"Cache-Control", "no-store"}});
      break;
    case InvokeResponse::Kind::error:
      // For an error, json_text already holds the message as a JSON string, sent with
      // IpcStatus::error.
      finish_request(request, bytes_from_string(std::move(response.json_text)),
                     static_cast<unsigned>(IpcStatus::error), "Bad Request", headers_json);
      break;
  }
}

std::vector<std::uint8_t> read_request_body(WebKitURISchemeRequest* request, bool& too_large) {
  std::vector<std::uint8_t> body;
  too_large = false;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  // Read in 64 KiB pieces on the stack; the limit is checked before each piece is appended, so at
  // most kMaxIpcBody bytes are ever held.
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    // Zero marks the end of the stream and a negative count a failed read; either way the bytes
    // read so far are returned with too_large still false.
    if (got <= 0) break;
    if (body.size() + static_cast<std::size_t>(got) > kMaxIpcBody) {
      too_large = true;
      break;
    }
    body.insert(body.end(), chunk, chunk + got);
  }
  g_object_unref(stream);
  return body;
}

void answer_app_request(WebKitURISchemeRequest* request, const AssetProvider& assets,
                        const ShellSecuritySettings& security) {
  SchemeResponse response =
      serve_asset_request(webkit_uri_scheme_request_get_uri(request), assets, security);
  // Status 200 gets the reason "OK"; any other status gets "Internal Server Error".
  finish_request(request, bytes_from_vector(std::move(response.body)), response.status,
                 response.status == 200 ? "OK" : "Internal Server Error", response.headers);
}

}  // namespace orvanel::framework::gtk
