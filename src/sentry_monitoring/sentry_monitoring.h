// The error-reporting switch. This build carries no error-reporting module:
// the status always says so, switching on and the test event always fail, and
// the managed flag is never written. Main thread (synchronous commands).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "framework/invoke.h"
#include "framework/json.h"
#include "framework/result.h"

namespace orvanel::sentry_monitoring {

inline constexpr std::string_view kNotCompiledMessage = "此构建未包含 Sentry 监控模块";
inline constexpr std::string_view kTestEventUnsupportedMessage =
    "仅 debug 且包含 Sentry 监控模块的构建支持测试事件";

struct SentryState {
  // Shared one-byte flag; created false and never written in this build.
  std::shared_ptr<std::atomic<std::uint8_t>> enabled =
      std::make_shared<std::atomic<std::uint8_t>>(0);
};

struct SentryStatus {
  bool compiled = false;
  bool enabled = false;

  framework::Json to_json() const;
};

SentryStatus sentry_status(const SentryState& state);
framework::Result<framework::Json> sentry_enable(const SentryState& state);
SentryStatus sentry_disable(const SentryState& state);
framework::Result<framework::Json> sentry_test_event(const SentryState& state);

// The processor architecture the executable was built for.
std::string_view get_desktop_arch();

}  // namespace orvanel::sentry_monitoring
