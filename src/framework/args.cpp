/*
 * Builds the bridge's invalid-args error texts and carries the non-template half of argument
 * reading. get_arg in args.h calls find_arg first and hands Channel values to convert_channel,
 * which binds the channel to the call's sink and document. get_id_arg and get_optional_id_arg read
 * the raw Json through get_arg, so they share its missing-key and bytes-payload errors, and then
 * apply their own 32-bit range check.
 */
#include "framework/args.h"

#include <cstring>

namespace orvanel::framework::detail {

// For key "path", command "read" and reason "x", the result is "invalid args `path` for command
// `read`: x".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command).append(" missing required key ").append(key);
  return text;
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command)
      .append(" expected a value for key ")
      .append(key)
      .append(" but the IPC call used a bytes payload");
  return text;
}

std::string type_mismatch_reason(const std::exception& error) {
  std::string_view text = error.what();
  // nlohmann prefixes its messages with "[json.exception.type_error.302] ".
  if (text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

Result<const Json*> find_arg(const Invoke& call, std::string_view key) {
  const auto* json = std::get_if<Json>(&call.message.body);
  // Only a bytes body is an error at this stage, and the error names the key asked for.
  if (json == nullptr)
    return make_error(
        invalid_args_text(key, call.command, bytes_payload_reason(call.command, key)));
  // A body that is not an object (an array or a number) counts as a missing key: required
  // arguments then fail with the missing-key text and optional ones come out empty.
  if (!json->is_object()) return static_cast<const Json*>(nullptr);
  auto found = json->find(key);
  if (found == json->end()) return static_cast<const Json*>(nullptr);
  return &*found;
}

Result<Channel> convert_channel(const Invoke& call, std::string_view key, const Json& value) {
  auto id = parse_channel_reference(value);
  // Any value that parse_channel_reference rejects gets this error, whatever its JSON type.
  if (!id)
    return make_error(invalid_args_text(
        key, call.command,
        "invalid channel reference: expected a string of the form __CHANNEL__:<id>"));
  // The sink is call.app.channel_sink, which dispatch has already replaced with the calling
  // document's sink when there is one.
  return Channel(*id, call.app.channel_sink, call.message.document);
}

}  // namespace orvanel::framework::detail

namespace orvanel::framework {

namespace {

Result<std::uint32_t> id_value(const Invoke& call, std::string_view key, const Json& value) {
  std::optional<std::uint64_t> number;
  // Only JSON integers qualify. A float such as 3.0 is refused although it is whole, and a
  // negative integer is refused as well.
  if (value.is_number_unsigned())
    number = value.get<std::uint64_t>();
  else if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    number = static_cast<std::uint64_t>(value.get<std::int64_t>());
  // 4294967295 passes and 4294967296 fails; nothing is clamped to a nearby id.
  if (!number || *number > UINT32_MAX)
    return make_error(detail::invalid_args_text(key, call.command,
                                                "expected a whole number from 0 to 4294967295"));
  return static_cast<std::uint32_t>(*number);
}

}  // namespace

Result<std::uint32_t> get_id_arg(const Invoke& call, std::string_view key) {
  auto value = get_arg<Json>(call, key);
  if (!value) return std::move(value).take_error();
  return id_value(call, key, *value);
}

Result<std::optional<std::uint32_t>> get_optional_id_arg(const Invoke& call, std::string_view key) {
  auto value = get_arg<std::optional<Json>>(call, key);
  if (!value) return std::move(value).take_error();
  // A missing key or a null gives an empty optional rather than an error.
  if (!*value) return std::optional<std::uint32_t>{};
  auto id = id_value(call, key, **value);
  if (!id) return std::move(id).take_error();
  return std::optional<std::uint32_t>{*id};
}

}  // namespace orvanel::framework
