// Runs a command the way the dispatcher's table would, with a hand-built call:
// channel messages and the answer it returns are captured.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/command_table.h"
#include "framework/invoke.h"
#include "framework/json.h"

namespace orvanel::updater::testing {

inline constexpr std::uint32_t kEventChannelId = 7;

struct CallResult {
  std::vector<std::string> message_texts;  // channel messages, as sent
  std::vector<framework::Json> events;     // the same, parsed
  framework::InvokeResponse response;

  bool ok() const { return !response.is_error(); }
  framework::Json value() const { return framework::Json::parse(response.json_text); }
  // The rejection's message text.
  std::string error() const;
  std::vector<std::string> kinds() const;
};

using Command = std::function<framework::CommandResult(framework::Invoke&)>;
// Called on the command's thread for each channel message, as it is sent.
using MessageHook = std::function<void(const framework::Json&)>;

framework::Json channel_ref(std::uint32_t id = kEventChannelId);

// Invokes synchronously; fails the test if the command did not answer once.
CallResult run_command(const Command& command, const std::string& name, framework::InvokeBody body,
                       const MessageHook& hook = {});

// "started", "progress"..., "finished" (or ending where the call failed).
bool is_started_progress_then(const std::vector<std::string>& kinds, const std::string& last);

}  // namespace orvanel::updater::testing
