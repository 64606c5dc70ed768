#include "tts/tts.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "framework/args.h"
#include "framework/child_process.h"
#include "framework/log.h"

namespace orvanel::tts {
namespace {

constexpr std::string_view kLogTarget = "orvanel_lib::tts";
constexpr std::string_view kSpeechProgram = "say";
constexpr std::string_view kStopProgram = "killall";

// Message texts of this family, verbatim.
constexpr std::string_view kEmptyText = "文本不能为空";
constexpr std::string_view kLaunchFailedPrefix = "TTS 调用失败: ";
constexpr std::string_view kSpeechFailed = "TTS 朗读失败";

// The speech programs are found through PATH; their output is of no use and
// is read only so that they never block on a full pipe. A speech does not
// outlive the client: they end with it.
framework::Result<framework::ProgramOutput> run_speech_program(
    const std::string& program, const std::vector<std::string>& args) {
  return framework::run_program(program, args, framework::ProgramLookup::search_path, 0,
                                framework::ChildLifetime::ends_with_client);
}

// "rate" accepts any JSON number and nothing else. The JSON reader on its own
// would also turn a boolean into a number.
struct JsonNumberAsFloat {
  float value = 0;
};

void from_json(const framework::Json& json, JsonNumberAsFloat& out) {
  if (!json.is_number())
    throw std::invalid_argument(std::string("type must be number, but is ") + json.type_name());
  double number = json.get<double>();
  // Out of float's range becomes infinity explicitly; the plain cast is undefined.
  if (std::fabs(number) > std::numeric_limits<float>::max())
    out.value = std::copysign(std::numeric_limits<float>::infinity(), number);
  else
    out.value = static_cast<float>(number);
}

std::size_t count_code_points(std::string_view utf8) {
  std::size_t count = 0;
  for (unsigned char byte : utf8)
    if ((byte & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

void to_json(framework::Json& json, const TtsVoice& voice) {
  json = framework::Json::object();
  json["id"] = voice.id;
  json["name"] = voice.name;
  json["language"] = voice.language;
}

const std::array<TtsVoice, 3>& tts_voices() {
  // Never destroyed: a worker may still list the voices while the process
  // exits and runs the static destructors.
  static const auto* voices = new std::array<TtsVoice, 3>{{
      {"com.apple.voice.compact.zh-CN.Ting-Ting", "Ting-Ting (中文)", "zh-CN"},
      {"com.apple.voice.compact.en-US.Samantha", "Samantha (English)", "en-US"},
      {"com.apple.voice.compact.ja-JP.Kyoko", "Kyoko (日本語)", "ja-JP"},
  }};
  return *voices;
}

framework::Result<TtsSpeakArgs> read_speak_args(const framework::Invoke& call) {
  auto text = framework::get_arg<std::string>(call, "text");
  if (!text) return std::move(text).take_error();
  auto voice_id = framework::get_arg<std::optional<std::string>>(call, "voiceId");
  if (!voice_id) return std::move(voice_id).take_error();
  auto rate = framework::get_arg<std::optional<JsonNumberAsFloat>>(call, "rate");
  if (!rate) return std::move(rate).take_error();

  TtsSpeakArgs args;
  args.text = std::move(text).value();
  args.voice_id = std::move(voice_id).value();
  if (rate->has_value()) args.rate = (*rate)->value;
  return args;
}

framework::CommandResult tts_get_voices(framework::Invoke&) {
  framework::Json list = framework::Json::array();
  for (const auto& voice : tts_voices()) list.push_back(voice);
  return list;
}

framework::CommandResult tts_is_available(framework::Invoke&) { return true; }

framework::CommandResult tts_speak(framework::Invoke& call) {
  auto args = read_speak_args(call);
  if (!args) return std::move(args).take_error();
  const std::string& text = args->text;
  // Only the empty string is empty: whitespace is spoken like any text.
  if (text.empty()) return framework::make_error(std::string(kEmptyText));

  framework::log_record(
      framework::LogLevel::info, kLogTarget,
      "TTS speak requested: " + std::to_string(count_code_points(text)) + " chars");

  // "--" keeps a text that starts with a hyphen from being taken as an option.
  auto outcome = run_speech_program(std::string(kSpeechProgram), {"--", text});
  if (!outcome) return framework::make_error(std::string(kLaunchFailedPrefix) + outcome.error());
  if (!outcome->success()) return framework::make_error(std::string(kSpeechFailed));
  return nullptr;
}

framework::CommandResult tts_stop(framework::Invoke&) {
  framework::log_record(framework::LogLevel::info, kLogTarget, "TTS stop requested");
  // Nothing speaking, or no stop program at all, both leave nothing to stop.
  (void)run_speech_program(std::string(kStopProgram), {std::string(kSpeechProgram)});
  return nullptr;
}

}  // namespace orvanel::tts
