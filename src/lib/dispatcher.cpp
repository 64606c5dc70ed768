/*
 * Maps command names to handlers in one static table and routes each incoming call through it. The
 * error-reporting commands first fetch the managed SentryState and run on the main thread. The
 * speech and updater commands run on the worker pool, and the clipping commands are registered
 * directly as plain functions. handle_invoke reports whether it knew the name.
 */
#include "lib/dispatcher.h"

#include <string_view>

#include "framework/args.h"
#include "framework/command_table.h"
#include "kindle_clippings/kindle_clippings.h"
#include "sentry_monitoring/sentry_monitoring.h"
#include "tts/tts.h"
#include "updater/updater.h"

namespace orvanel {
namespace {

using framework::CommandResult;
using framework::CommandTable;
using framework::Invoke;
using framework::RunsOn;
using sentry_monitoring::SentryState;

// The error-reporting commands read the managed switch, under the name "state".
template <typename Body>
CommandResult with_sentry_state(const Invoke& call, Body body) {
  // If no state is found under "state", the lookup's error becomes the command's answer and body
  // is never called.
  auto state = framework::get_state<SentryState>(call, "state");
  if (!state) return std::move(state).take_error();
  // The second dereference reaches the SentryState itself, which body receives by const reference.
  return body(**state);
}

const CommandTable& own_commands() {
  // Function-local static: it is built on first use, and every later call reuses the same table.
  static const CommandTable table{
      {"sentry_status", RunsOn::main,
       [](Invoke& call) {
         return with_sentry_state(call, [](const SentryState& state) -> CommandResult {
           // sentry_status and sentry_disable return a plain status that is turned into JSON here.
           return sentry_monitoring::sentry_status(state).to_json();
         });
       }},
      {"sentry_enable", RunsOn::main,
       [](Invoke& call) {
         return with_sentry_state(call, [](const SentryState& state) -> CommandResult {
           // sentry_enable and sentry_test_event return a Result; its error or its JSON value
           // becomes the command's answer.
           auto enabled = sentry_monitoring::sentry_enable(state);
           if (!enabled) return std::move(enabled).take_error();
           return std::move(enabled).value();
         });
       }},
      {"sentry_disable", RunsOn::main,
       [](Invoke& call) {
         return with_sentry_state(call, [](const SentryState& state) -> CommandResult {
           return sentry_monitoring::sentry_disable(state).to_json();
         });
       }},
      {"sentry_test_event", RunsOn::main,
       [](Invoke& call) {
         return with_sentry_state(call, [](const SentryState& state) -> CommandResult {
           auto sent = sentry_monitoring::sentry_test_event(state);
           if (!sent) return std::move(sent).take_error();
           return std::move(sent).value();
         });
       }},
      {"get_desktop_arch", RunsOn::main,
       [](Invoke&) -> CommandResult {
         // The architecture string is fixed when the program is built, so this command reads no
         // arguments.
         return framework::Json(sentry_monitoring::get_desktop_arch());
       }},
      {"find_kindle_clippings", RunsOn::main, &kindle_clippings::find_kindle_clippings},
      {"read_kindle_clippings_file", RunsOn::main, &kindle_clippings::read_kindle_clippings_file},
      {"tts_speak", RunsOn::pool, &tts::tts_speak},
      {"tts_stop", RunsOn::pool, &tts::tts_stop},
      {"tts_get_voices", RunsOn::pool, &tts::tts_get_voices},
      {"tts_is_available", RunsOn::pool, &tts::tts_is_available},
      {"download_apk", RunsOn::pool, [](Invoke& call) { return updater::download_apk(call); }},
      {"inspect_apk_download", RunsOn::pool,
       [](Invoke& call) { return updater::inspect_apk_download(call); }},
  };
  return table;
}

}  // namespace

bool handle_invoke(Invoke call) {
  const CommandTable& table = own_commands();
  const framework::Command* command = table.find(call.command);
  // An unknown name returns false before the call is used, so this handler answers nothing.
  if (command == nullptr) return false;
  // run picks the main thread or the pool from the entry's RunsOn value; the call is moved into
  // it.
  table.run(*command, std::move(call));
  return true;
}

// A thin forwarder, and the function that run.cpp passes to the builder's invoke_handler.
bool handle_invoke_call_once(Invoke call) { return handle_invoke(std::move(call)); }

}  // namespace orvanel
