/*
 * Gives the HTTP and file-system plugins one shape for commands that carry bytes, and hands out
 * their process-wide resource ids. split_byte_payload either keeps a JSON body and converts its
 * data member through json_to_bytes, or unframes a raw body by its 4-byte big-endian header
 * length, parses that header as the argument object and keeps the rest as data. In both cases
 * with_body rebuilds the call around the argument object, so get_arg reads it like any JSON call.
 * whole_number range-checks array elements here and numeric arguments elsewhere.
 */
#include "framework/plugins/http_fs_common.h"

#include <atomic>

#include "framework/args.h"

namespace orvanel::framework::plugins {

namespace {

// Copies the window and webview labels, origin and url and swaps in the new body, keeping command,
// resolver, access and app so that answering the copy answers the original caller.
Invoke with_body(const Invoke& call, Json body) {
  InvokeMessage message;
  message.window_label = call.message.window_label;
  message.webview_label = call.message.webview_label;
  message.origin = call.message.origin;
  message.url = call.message.url;
  message.body = std::move(body);
  return Invoke{call.command, std::move(message), call.resolver, call.access, call.app};
}

}  // namespace

// Starts at 1 and is shared by every caller in the process; fetch_add keeps two threads from
// receiving the same id.
std::uint32_t next_resource_id() {
  static std::atomic<std::uint32_t> next{1};
  return next.fetch_add(1);
}

// Accepts the value whether the JSON reader stored it as unsigned or as a non-negative signed
// integer; floats, negatives, texts and null give nullopt, as does anything above max, e.g. 256
// with max 255.
std::optional<std::uint64_t> whole_number(const Json& value, std::uint64_t max) {
  std::uint64_t number;
  if (value.is_number_unsigned())
    number = value.get<std::uint64_t>();
  else if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    number = static_cast<std::uint64_t>(value.get<std::int64_t>());
  else
    return std::nullopt;
  if (number > max) return std::nullopt;
  return number;
}

Result<std::uint32_t> get_resource_id(const Invoke& call) { return get_id_arg(call, "rid"); }

// A text is taken byte for byte as stored; an array must hold only whole numbers 0..255, and the
// first other element fails the whole conversion.
Result<std::vector<std::uint8_t>> json_to_bytes(const Invoke& call, std::string_view key,
                                                const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  if (!value.is_array())
    return make_error(detail::invalid_args_text(key, call.command,
                                                "expected a text or an array of numbers 0..255"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const Json& item : value) {
    auto byte = whole_number(item, 255);
    if (!byte)
      return make_error(detail::invalid_args_text(key, call.command,
                                                  "expected a text or an array of numbers 0..255"));
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  return bytes;
}

Result<BytePayload> split_byte_payload(const Invoke& call, std::string_view data_key) {
  // JSON form: the body itself is the argument object, and a missing or null data member leaves
  // data absent rather than empty; a body that is not an object passes through with no data.
  if (const auto* json = std::get_if<Json>(&call.message.body)) {
    BytePayload payload{with_body(call, *json), std::nullopt};
    if (json->is_object()) {
      auto found = json->find(data_key);
      if (found != json->end() && !found->is_null()) {
        auto bytes = json_to_bytes(call, data_key, *found);
        if (!bytes) return std::move(bytes).take_error();
        payload.data = std::move(bytes).value();
      }
    }
    return payload;
  }

  // Raw form, e.g. bytes 00 00 00 02 then the two header bytes then four more: header_size is 2,
  // the two bytes are parsed as the header and the last four become the data.
  const auto& raw = std::get<std::vector<std::uint8_t>>(call.message.body);
  auto malformed = [&](std::string_view why) {
    return make_error(detail::invalid_args_text("payload", call.command, why));
  };
  if (raw.size() < 4) return malformed("a byte payload starts with the 4-byte header length");
  std::size_t header_size = (std::size_t{raw[0]} << 24) | (std::size_t{raw[1]} << 16) |
                            (std::size_t{raw[2]} << 8) | std::size_t{raw[3]};
  // Both bounds are checked before header_size is used in any offset; raw.size() - 4 cannot
  // underflow because of the length check above.
  if (header_size > kMaxPayloadHeader || header_size > raw.size() - 4)
    return malformed("the header length runs past the payload");
  // With exceptions turned off, bad JSON yields a discarded value instead of throwing, which the
  // next test catches.
  Json header = Json::parse(
      raw.begin() + 4, raw.begin() + 4 + static_cast<std::ptrdiff_t>(header_size), nullptr, false);
  if (header.is_discarded() || !header.is_object())
    return malformed("the header is not a JSON object");
  BytePayload payload{with_body(call, std::move(header)), std::nullopt};
  // The data may be empty when the header fills the payload, but it is still present, unlike a
  // missing JSON member.
  payload.data.emplace(raw.begin() + 4 + static_cast<std::ptrdiff_t>(header_size), raw.end());
  return payload;
}

}  // namespace orvanel::framework::plugins
