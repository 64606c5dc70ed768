// Loaded by WebKit into every web process of the client. Receives large
// byte-array replies as sealed memfds and hands each to its page's bridge
// script as one Uint8Array, in place of thousands of small ipc-scheme pieces.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>

#include "framework/gtk/web_process/byte_reply_protocol.h"

namespace {

using namespace orvanel::framework::web_process;

// The largest reply taken this way; beyond it the page's engine refuses a
// typed array anyway, and the sender falls back to the fetch.
constexpr std::int64_t kMaxBytes = std::int64_t{1} << 32;

// Copies the memfd's bytes into a new Uint8Array of `js`; nothing if the fd
// is not a sealed, readable memfd of a sane size.
JSCValue* read_sealed(JSCContext* js, int fd) {
  // Only a memfd that can no longer shrink is mapped: a shrinking file
  // would fault this process on read.
  const int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || !(seals & F_SEAL_SHRINK) || !(seals & F_SEAL_WRITE)) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size <= 0 || info.st_size > kMaxBytes) return nullptr;
  const auto size = static_cast<std::size_t>(info.st_size);
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return nullptr;
  JSCValue* array = jsc_value_new_typed_array(js, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  void* into = array ? jsc_value_typed_array_get_data(array, &length) : nullptr;
  if (into && length == size) {
    std::memcpy(into, mapped, size);
  } else if (array) {
    g_clear_object(&array);
  }
  munmap(mapped, size);
  return array;
}

// The page's top frame: the only frame that holds the bridge. The call is
// marked deprecated, with nothing to replace it in this API.
WebKitFrame* top_frame(WebKitWebPage* page) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
}

bool deliver(WebKitWebPage* page, std::uint64_t document, std::uint64_t id, int fd) {
  JSCContext* js = webkit_frame_get_js_context(top_frame(page));
  if (!js) return false;
  bool delivered = false;
  JSCValue* bytes = read_sealed(js, fd);
  // The bridge object is frozen and not configurable before any page script
  // runs, so the method called is always the bridge's own.
  JSCValue* bridge = bytes ? jsc_context_get_value(js, kBridgeObject) : nullptr;
  if (bridge && jsc_value_is_object(bridge)) {
    JSCValue* result = jsc_value_object_invoke_method(
        bridge, kReceiveMethod, G_TYPE_DOUBLE, static_cast<double>(document), G_TYPE_DOUBLE,
        static_cast<double>(id), JSC_TYPE_VALUE, bytes, G_TYPE_NONE);
    delivered = result && !jsc_context_get_exception(js);
    jsc_context_clear_exception(js);
    if (result) g_object_unref(result);
  }
  if (bridge) g_object_unref(bridge);
  if (bytes) g_object_unref(bytes);
  g_object_unref(js);
  return delivered;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kByteReplyMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kByteReplyParameters)) ||
      !fds || g_unix_fd_list_get_length(fds) != 1)
    return FALSE;
  std::uint64_t document = 0;
  std::uint64_t id = 0;
  g_variant_get(parameters, kByteReplyParameters, &document, &id);
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return FALSE;
  const bool delivered = deliver(page, document, id, fd);
  close(fd);
  // Unanswered, the sender learns that this message was not handled and
  // sends the bytes the slow way.
  if (!delivered) return FALSE;
  webkit_user_message_send_reply(message, webkit_user_message_new(kByteReplyMessage, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
