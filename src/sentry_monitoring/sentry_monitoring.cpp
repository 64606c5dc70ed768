/*
 * Implements the error-reporting commands for a build that lacks the monitoring module. The status
 * reports compiled as false and reads the shared flag. Enabling and the test event fail with fixed
 * messages.
 */
#include "sentry_monitoring/sentry_monitoring.h"

namespace orvanel::sentry_monitoring {

framework::Json SentryStatus::to_json() const {
  return framework::Json{{"compiled", compiled}, {"enabled", enabled}};
}

SentryStatus sentry_status(const SentryState& state) {
  // A relaxed load is enough here, because the flag is a lone byte that orders no other data.
  return SentryStatus{false, state.enabled->load(std::memory_order_relaxed) != 0};
}

framework::Result<framework::Json> sentry_enable(const SentryState&) {
  return framework::make_error(std::string(kNotCompiledMessage));
}

SentryStatus sentry_disable(const SentryState& state) { return sentry_status(state); }

framework::Result<framework::Json> sentry_test_event(const SentryState&) {
  return framework::make_error(std::string(kTestEventUnsupportedMessage));
}

std::string_view get_desktop_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
#error "unsupported processor architecture"
#endif
}

}  // namespace orvanel::sentry_monitoring
