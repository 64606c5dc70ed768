// The reply of one script message: answered once, with a text, from the main
// thread; copies share it, so the call's answer may travel through queues and
// callbacks, and the last copy may go on any thread.
#pragma once

#include <memory>
#include <string_view>

#include "framework/gtk/webkit_compat.h"

namespace orvanel::framework::gtk {

class MessageReply {
 public:
  // `value` is the message; its context makes the reply's string.
  MessageReply(JSCValue* value, WebKitScriptMessageReply* reply);

  // Main thread; a second send is ignored.
  void send(std::string_view text) const;

 private:
  struct Held;
  std::shared_ptr<Held> m_held;
};

}  // namespace orvanel::framework::gtk
