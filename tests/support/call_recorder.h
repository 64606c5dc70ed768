// Builds page calls by hand and records their answers, for tests of command
// handlers without a window.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/invoke.h"

namespace orvanel::testing {

// Each resolver it hands out appends to one shared list under the mutex and wakes waiters, so
// answers from any thread are kept in arrival order.
class CallRecorder {
 public:
  framework::InvokeResolver resolver() {
    return framework::InvokeResolver([this](framework::InvokeResponse response) {
      std::lock_guard lock(m_mutex);
      m_responses.push_back(std::move(response));
      m_changed.notify_all();
    });
  }

  // Builds an Invoke whose resolver feeds this recorder, labelled "main" for window and webview,
  // with an empty JSON object as the default body; the recorder must outlive every resolver, since
  // each captures this.
  framework::Invoke call(std::string command,
                         framework::InvokeBody body = framework::Json::object(),
                         framework::AppHandle app = {}) {
    framework::Invoke invoke{std::move(command), {}, resolver(), nullptr, std::move(app)};
    invoke.message.window_label = "main";
    invoke.message.webview_label = "main";
    invoke.message.body = std::move(body);
    return invoke;
  }

  // Waits up to `seconds` for `count` answers.
  bool wait_for(std::size_t count, double seconds = 10) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::duration<double>(seconds),
                              [&] { return m_responses.size() >= count; });
  }

  // Returns a copy taken under the lock.
  std::vector<framework::InvokeResponse> responses() {
    std::lock_guard lock(m_mutex);
    return m_responses;
  }

  // Throws unless exactly one answer has arrived, so a missing answer and a duplicate one both
  // fail.
  framework::InvokeResponse only() {
    std::lock_guard lock(m_mutex);
    if (m_responses.size() != 1) throw std::runtime_error("expected exactly one answer");
    return m_responses.front();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<framework::InvokeResponse> m_responses;
};

}  // namespace orvanel::testing
