/*
 * Every copy of a resolver shares one State through a shared_ptr. State::answer flips an atomic
 * flag so only the first answer reaches the sink. When the last copy drops, State's destructor
 * sends an error if nothing answered.
 */
#include "framework/invoke.h"

#include <atomic>

#include "framework/byte_array_json.h"

namespace orvanel::framework {

std::string InvokeResponse::to_json_text() const {
  // JSON and error kinds already hold their text; only byte arrays are encoded to a JSON array
  // here.
  if (kind != Kind::ok_byte_array) return json_text;
  return encode_byte_array_json(bytes);
}

struct InvokeResolver::State {
  Sink sink;
  std::atomic<bool> answered{false};

  void answer(InvokeResponse response) {
    // exchange reads and sets the flag in one step, so two threads answering at once yield exactly
    // one sink call.
    if (answered.exchange(true)) return;
    sink(std::move(response));
  }

  ~State() {
    // A resolver built with an empty sink sends nothing on destruction.
    if (!answered.load() && sink) {
      InvokeResponse response;
      response.kind = InvokeResponse::Kind::error;
      response.json_text = to_json_text(Json("command ended without an answer"));
      sink(std::move(response));
    }
  }
};

InvokeResolver::InvokeResolver(Sink sink) : m_state(std::make_shared<State>()) {
  m_state->sink = std::move(sink);
}

void InvokeResolver::respond(InvokeResponse response) const {
  m_state->answer(std::move(response));
}

void InvokeResolver::resolve(const Json& value) const {
  respond(InvokeResponse{InvokeResponse::Kind::ok_json, to_json_text(value), {}});
}

void InvokeResolver::resolve_json_text(std::string json_text) const {
  respond(InvokeResponse{InvokeResponse::Kind::ok_json, std::move(json_text), {}});
}

void InvokeResolver::resolve_byte_array(std::vector<std::uint8_t> bytes) const {
  respond(InvokeResponse{InvokeResponse::Kind::ok_byte_array, {}, std::move(bytes)});
}

void InvokeResolver::reject(std::string message) const {
  respond(InvokeResponse{InvokeResponse::Kind::error, to_json_text(Json(std::move(message))), {}});
}

bool InvokeResolver::answered() const { return m_state->answered.load(); }

}  // namespace orvanel::framework
