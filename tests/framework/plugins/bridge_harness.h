// Calls one plugin the way a page does: through a real bridge with the access
// check of the real permission tables and a real worker pool.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "context/permissions/build_permission_tables.h"
#include "framework/acl/access_check.h"
#include "framework/async_runtime.h"
#include "framework/bridge.h"
#include "support/call_recorder.h"

namespace orvanel::testing {

class BridgeCalls {
 public:
  // `plugin`: the name that prefixes every command ("plugin:<plugin>|...").
  BridgeCalls(std::string plugin, double answer_seconds = 15)
      : m_prefix("plugin:" + std::move(plugin) + "|"),
        m_answer_seconds(answer_seconds),
        m_runtime(std::make_shared<framework::AsyncRuntime>()),
        m_bridge(framework::AppHandle{nullptr, m_runtime, nullptr}) {
    static const auto tables = context::build_permission_tables();
    m_bridge.set_access_check(
        [](const std::string& command, const framework::InvokeMessage& message) {
          auto checked = framework::acl::check_call(*tables, command, message);
          if (!checked) return framework::AccessDecision{};
          return framework::AccessDecision{true, *checked};
        });
  }

  framework::Bridge& bridge() { return m_bridge; }

  // Sends the call from the main window's local page; the answer may come later.
  std::shared_ptr<CallRecorder> start(const std::string& command, framework::InvokeBody body) {
    auto recorder = std::make_shared<CallRecorder>();
    {
      std::lock_guard lock(m_mutex);
      m_recorders.push_back(recorder);
    }
    framework::InvokeMessage message;
    message.window_label = "main";
    message.webview_label = "main";
    message.body = std::move(body);
    m_bridge.dispatch(framework::CallRequest{m_prefix + command, std::move(message)},
                      [recorder](framework::InvokeResponse response) {
                        recorder->resolver().respond(std::move(response));
                      });
    return recorder;
  }

  framework::InvokeResponse call(const std::string& command,
                                 framework::InvokeBody body = framework::Json::object()) {
    auto recorder = start(command, std::move(body));
    return answer(*recorder, m_answer_seconds);
  }

  static framework::InvokeResponse answer(CallRecorder& recorder, double seconds = 15) {
    if (!recorder.wait_for(1, seconds)) throw std::runtime_error("no answer in time");
    return recorder.only();
  }

 private:
  std::string m_prefix;
  double m_answer_seconds;
  std::mutex m_mutex;
  std::vector<std::shared_ptr<CallRecorder>> m_recorders;  // outlive every late answer
  std::shared_ptr<framework::AsyncRuntime> m_runtime;
  framework::Bridge m_bridge;
};

// The reply of a successful JSON answer; null otherwise (and the test fails).
inline framework::Json value_of(const framework::InvokeResponse& response) {
  EXPECT_FALSE(response.is_error()) << response.json_text;
  if (response.is_error() || response.kind == framework::InvokeResponse::Kind::ok_byte_array)
    return nullptr;
  return framework::Json::parse(response.json_text);
}

// The message text of a refused answer; empty otherwise (and the test fails).
inline std::string error_of(const framework::InvokeResponse& response) {
  EXPECT_TRUE(response.is_error()) << response.to_json_text();
  if (!response.is_error()) return {};
  return framework::Json::parse(response.json_text).get<std::string>();
}

}  // namespace orvanel::testing
