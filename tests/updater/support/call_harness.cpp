/*
 * Drives a command synchronously with a hand-built Invoke. Its channel sink records every message,
 * and its resolver records the answer. Both write into the same CallResult under one mutex.
 * Helpers then read the rejection text and check the order of event kinds.
 */
#include "updater/support/call_harness.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvanel::updater::testing {

std::string CallResult::error() const {
  // On success it returns a marker holding the answer, so a failed assertion shows what actually
  // came back.
  if (!response.is_error()) return "(no error; answered " + response.json_text + ")";
  // A rejection's payload is a JSON string.
  return framework::Json::parse(response.json_text).get<std::string>();
}

std::vector<std::string> CallResult::kinds() const {
  std::vector<std::string> names;
  // Assumes every event carries an "event" member; at throws otherwise.
  for (const auto& event : events) names.push_back(event.at("event").get<std::string>());
  return names;
}

framework::Json channel_ref(std::uint32_t id) {
  // For example, id 7 gives kChannelPrefix followed by "7".
  return std::string(framework::kChannelPrefix) + std::to_string(id);
}

CallResult run_command(const Command& command, const std::string& name, framework::InvokeBody body,
                       const MessageHook& hook) {
  CallResult result;
  std::mutex mutex;
  int answers = 0;
  auto sink =
      std::make_shared<const framework::ChannelSink>([&](std::uint32_t id, std::string text) {
        EXPECT_EQ(id, kEventChannelId);
        auto parsed = framework::Json::parse(text);
        // The hook runs before the lock is taken, so it may inspect the message without holding
        // the mutex.
        if (hook) hook(parsed);
        std::lock_guard lock(mutex);
        result.message_texts.push_back(std::move(text));
        result.events.push_back(std::move(parsed));
      });
  {
    framework::Invoke call{name,
                           framework::InvokeMessage{"main", "main", framework::CallOrigin::local,
                                                    "orvanel://localhost/", std::move(body)},
                           framework::InvokeResolver([&](framework::InvokeResponse response) {
                             std::lock_guard lock(mutex);
                             ++answers;
                             result.response = std::move(response);
                           }),
                           nullptr, framework::AppHandle{nullptr, nullptr, sink}};
    // answer hands the command's result to the resolver, which counts each answer it receives.
    framework::answer(call.resolver, command(call));
  }
  // The Invoke's scope has closed by here, so every answer has been counted.
  EXPECT_EQ(answers, 1) << "the command must answer exactly once";
  return result;
}

bool is_started_progress_then(const std::vector<std::string>& kinds, const std::string& last) {
  // Trace: {"started","progress","finished"} with last "finished" sets end to 2, and index 1 is
  // "progress", so it returns true. With last empty, every kind after the first must be
  // "progress".
  if (kinds.empty() || kinds.front() != "started") return false;
  std::size_t end = kinds.size();
  if (!last.empty()) {
    if (kinds.size() < 2 || kinds.back() != last) return false;
    --end;
  }
  for (std::size_t i = 1; i < end; ++i)
    if (kinds[i] != "progress") return false;
  return true;
}

}  // namespace orvanel::updater::testing
