// One call of a page through the command bridge, as handlers receive it.
//
// The resolver answers the page exactly once, from any thread; later answers
// are ignored. If every copy of a resolver is dropped unanswered, the page is
// told so, so that no call of a page stays pending forever.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "framework/async_runtime.h"
#include "framework/channel.h"
#include "framework/json.h"
#include "framework/state_registry.h"

namespace orvanel::framework {

namespace acl {
struct CallAccess;  // the scopes the access check resolved for a call
}

using InvokeBody = std::variant<Json, std::vector<std::uint8_t>>;

// Whether the calling page was served by the application scheme (local) or
// came from elsewhere (remote). Decided by the bridge, never by the page.
enum class CallOrigin { local, remote };

struct InvokeMessage {
  std::string window_label;
  std::string webview_label;
  CallOrigin origin = CallOrigin::local;
  std::string url;  // the calling page's URL
  InvokeBody body = Json::object();
  // The calling document; none for a caller without its page's token. What
  // the call opens for the page (channels, listeners, resources) is its own.
  DocumentId document = kNoDocument;
};

// What travels back to the page. A byte array is a JSON array of numbers
// 0..255 that the transport may carry compactly; the page sees the same value.
struct InvokeResponse {
  enum class Kind { ok_json, ok_byte_array, error };
  Kind kind = Kind::ok_json;
  std::string json_text;            // ok_json: the reply; error: the JSON string of the message
  std::vector<std::uint8_t> bytes;  // ok_byte_array

  bool is_error() const { return kind == Kind::error; }
  // The reply as JSON text whatever the kind.
  std::string to_json_text() const;
};

class InvokeResolver {
 public:
  using Sink = std::function<void(InvokeResponse)>;

  explicit InvokeResolver(Sink sink);

  void resolve(const Json& value) const;
  void resolve_json_text(std::string json_text) const;
  void resolve_byte_array(std::vector<std::uint8_t> bytes) const;
  void reject(std::string message) const;
  void respond(InvokeResponse response) const;

  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

// Framework services a call may reach; cheap to copy into a task.
struct AppHandle {
  std::shared_ptr<const StateRegistry> states;
  std::shared_ptr<AsyncRuntime> runtime;
  std::shared_ptr<const ChannelSink> channel_sink;
};

struct Invoke {
  std::string command;
  InvokeMessage message;
  InvokeResolver resolver;
  std::shared_ptr<const acl::CallAccess> access;  // null for application commands
  AppHandle app;
};

}  // namespace orvanel::framework
