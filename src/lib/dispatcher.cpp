#include "lib/dispatcher.h"

#include <string_view>

#include "framework/args.h"
#include "kindle_clippings/kindle_clippings.h"
#include "sentry_monitoring/sentry_monitoring.h"
#include "tts/tts.h"
#include "updater/updater.h"

namespace orvanel {
namespace {

using framework::Invoke;
using sentry_monitoring::SentryState;

using CommandBody = void (*)(Invoke);

// The whole call moves into the task; nobody waits for it. A task the pool
// refuses never runs: the call is answered here.
bool spawn(Invoke call, CommandBody body) {
  auto runtime = call.app.runtime;
  framework::InvokeResolver resolver = call.resolver;
  if (!runtime->spawn([call = std::move(call), body]() mutable { body(std::move(call)); }))
    resolver.reject(std::string(framework::kAsyncRefusedText));
  return true;
}

template <typename Body>
bool with_sentry_state(Invoke& call, Body body) {
  auto state = framework::get_state<SentryState>(call, "state");
  if (!state) {
    call.resolver.reject(state.error());
    return true;
  }
  body(**state);
  return true;
}

void answer(const Invoke& call, framework::Result<framework::Json> outcome) {
  if (outcome) {
    call.resolver.resolve(*outcome);
  } else {
    call.resolver.reject(outcome.error());
  }
}

bool sentry_status_command(Invoke& call) {
  return with_sentry_state(call, [&](const SentryState& state) {
    call.resolver.resolve(sentry_monitoring::sentry_status(state).to_json());
  });
}

bool sentry_enable_command(Invoke& call) {
  return with_sentry_state(
      call, [&](const SentryState& state) { answer(call, sentry_monitoring::sentry_enable(state)); });
}

bool sentry_disable_command(Invoke& call) {
  return with_sentry_state(call, [&](const SentryState& state) {
    call.resolver.resolve(sentry_monitoring::sentry_disable(state).to_json());
  });
}

bool sentry_test_event_command(Invoke& call) {
  return with_sentry_state(call, [&](const SentryState& state) {
    answer(call, sentry_monitoring::sentry_test_event(state));
  });
}

bool get_desktop_arch_command(Invoke& call) {
  call.resolver.resolve(framework::Json(sentry_monitoring::get_desktop_arch()));
  return true;
}

}  // namespace

bool handle_invoke(Invoke call) {
  // Selection by length, then one or two whole-name comparisons: no allocation.
  const std::string_view name = call.command;
  switch (name.size()) {
    case 8:
      if (name == "tts_stop") return spawn(std::move(call), &tts::tts_stop);
      break;
    case 9:
      if (name == "tts_speak") return spawn(std::move(call), &tts::tts_speak);
      break;
    case 12:
      if (name == "download_apk") return spawn(std::move(call), &updater::download_apk);
      break;
    case 13:
      if (name == "sentry_status") return sentry_status_command(call);
      if (name == "sentry_enable") return sentry_enable_command(call);
      break;
    case 14:
      if (name == "tts_get_voices") return spawn(std::move(call), &tts::tts_get_voices);
      if (name == "sentry_disable") return sentry_disable_command(call);
      break;
    case 16:
      if (name == "tts_is_available") return spawn(std::move(call), &tts::tts_is_available);
      if (name == "get_desktop_arch") return get_desktop_arch_command(call);
      break;
    case 17:
      if (name == "sentry_test_event") return sentry_test_event_command(call);
      break;
    case 20:
      if (name == "inspect_apk_download")
        return spawn(std::move(call), &updater::inspect_apk_download);
      break;
    case 21:
      if (name == "find_kindle_clippings") {
        kindle_clippings::find_kindle_clippings(std::move(call));
        return true;
      }
      break;
    case 26:
      if (name == "read_kindle_clippings_file") {
        kindle_clippings::read_kindle_clippings_file(std::move(call));
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

bool handle_invoke_call_once(Invoke call) { return handle_invoke(std::move(call)); }

}  // namespace orvanel
