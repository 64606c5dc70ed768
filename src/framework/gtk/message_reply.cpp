#include "framework/gtk/message_reply.h"

namespace orvanel::framework::gtk {
namespace {

struct Refs {
  JSCContext* js;
  WebKitScriptMessageReply* reply;
};

gboolean release(gpointer data) {
  auto* refs = static_cast<Refs*>(data);
  webkit_script_message_reply_unref(refs->reply);
  g_object_unref(refs->js);
  delete refs;
  return G_SOURCE_REMOVE;
}

}  // namespace

// Copies of a reply travel with the call and may die on a worker; the
// engine's objects are let go on the main thread only.
struct MessageReply::Held {
  Held(JSCContext* context, WebKitScriptMessageReply* message_reply)
      : refs{static_cast<JSCContext*>(g_object_ref(context)),
             webkit_script_message_reply_ref(message_reply)} {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (refs.reply) g_main_context_invoke(nullptr, &release, new Refs(refs));
  }
  Refs refs;
};

MessageReply::MessageReply(JSCValue* value, WebKitScriptMessageReply* reply)
    : m_held(std::make_shared<Held>(jsc_value_get_context(value), reply)) {}

void MessageReply::send(std::string_view text) const {
  Refs& refs = m_held->refs;
  if (!refs.reply) return;  // answered already
  // The engine copies the text before this returns.
  GBytes* text_bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* result = jsc_value_new_string_from_bytes(refs.js, text_bytes);
  g_bytes_unref(text_bytes);
  webkit_script_message_reply_return_value(refs.reply, result);
  g_object_unref(result);
  webkit_script_message_reply_unref(refs.reply);
  g_object_unref(refs.js);
  refs = {nullptr, nullptr};
}

}  // namespace orvanel::framework::gtk
