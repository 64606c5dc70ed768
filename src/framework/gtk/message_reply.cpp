#include "framework/gtk/message_reply.h"

#include "framework/gtk/webkit_scheme.h"

namespace orvanel::framework::gtk {

struct MessageReply::Held {
  Held(JSCContext* context, WebKitScriptMessageReply* message_reply)
      : js(static_cast<JSCContext*>(g_object_ref(context))),
        reply(webkit_script_message_reply_ref(message_reply)) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  JSCContext* js;
  WebKitScriptMessageReply* reply;
  ~Held() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }
};

MessageReply::MessageReply(JSCValue* value, WebKitScriptMessageReply* reply)
    : m_held(std::make_shared<Held>(jsc_value_get_context(value), reply)) {}

void MessageReply::send(std::string text) const {
  GBytes* text_bytes = bytes_from_string(std::move(text));
  JSCValue* result = jsc_value_new_string_from_bytes(m_held->js, text_bytes);
  g_bytes_unref(text_bytes);
  webkit_script_message_reply_return_value(m_held->reply, result);
  g_object_unref(result);
}

}  // namespace orvanel::framework::gtk
