// Waits for the answer of one call dispatched through a bridge, as a page
// does; a call left unanswered past the limit is a finding.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/bridge.h"
#include "framework/json.h"
#include "fuzz/support/fuzz_check.h"

namespace orvanel::fuzz {

inline framework::InvokeResponse call_and_wait(
    framework::Bridge& bridge, framework::CallRequest request,
    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  struct Pending {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<framework::InvokeResponse> response;
  };
  auto pending = std::make_shared<Pending>();
  bridge.dispatch(std::move(request), [pending](framework::InvokeResponse response) {
    std::lock_guard lock(pending->mutex);
    check(!pending->response, "a call is answered once");
    pending->response = std::move(response);
    pending->answered.notify_all();
  });
  std::unique_lock lock(pending->mutex);
  check(pending->answered.wait_for(lock, limit, [&] { return pending->response.has_value(); }),
        "every call is answered");
  return *pending->response;
}

// The message text of a refusal; empty for a success.
inline std::string refusal_text(const framework::InvokeResponse& response) {
  if (!response.is_error()) return {};
  auto text = framework::Json::parse(response.json_text, nullptr, false);
  return text.is_string() ? text.get<std::string>() : response.json_text;
}

}  // namespace orvanel::fuzz
