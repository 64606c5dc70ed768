// The speech commands: a fixed voice list, an availability answer that is
// always true, speaking one text through the system program `say` and
// stopping all speech through `killall say`.
//
// Each entry is a worker-pool row of the dispatcher's table: it reads its own
// arguments, blocks its worker until the child program has ended (a speech
// holds its worker for as long as it lasts) and returns its answer. Nothing is
// kept between calls, so any number may run at once.
// The programs end with the client (framework::end_client_children).
//
// Failures are returned as errors, which reach the page as the call's
// rejection: the bridge's argument errors, then the fixed Chinese texts of
// this family. Only `tts_speak` and
// `tts_stop` log, at info level under the target "orvanel_lib::tts".
#pragma once

#include <array>
#include <optional>
#include <string>

#include "framework/command_table.h"
#include "framework/invoke.h"
#include "framework/json.h"
#include "framework/result.h"

namespace orvanel::tts {

// One row of the reply of `tts_get_voices`; written as {"id","name","language"}.
struct TtsVoice {
  std::string id;
  std::string name;
  std::string language;
};

void to_json(framework::Json& json, const TtsVoice& voice);

// The three voices, always in this order.
const std::array<TtsVoice, 3>& tts_voices();

// The arguments of `tts_speak`. Voice and rate are read and type-checked but
// do not reach the speech program, which gets the text alone.
struct TtsSpeakArgs {
  std::string text;
  std::optional<std::string> voice_id;  // "voiceId"
  std::optional<float> rate;            // "rate": any JSON number
};

// Reads "text", "voiceId" and "rate" in that order; the first that fails gives
// the bridge's invalid-argument error for its key.
framework::Result<TtsSpeakArgs> read_speak_args(const framework::Invoke& call);

framework::CommandResult tts_get_voices(framework::Invoke& call);
framework::CommandResult tts_is_available(framework::Invoke& call);
framework::CommandResult tts_speak(framework::Invoke& call);
framework::CommandResult tts_stop(framework::Invoke& call);

}  // namespace orvanel::tts
