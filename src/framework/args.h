// Argument extraction for command handlers: one argument by key, converted to
// its type, with the bridge's error texts on failure. Any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/channel.h"
#include "framework/invoke.h"
#include "framework/result.h"

namespace orvanel::framework {

namespace detail {

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string bytes_payload_reason(std::string_view command, std::string_view key);
// The JSON reader's description of a type mismatch, without its error-id prefix.
std::string type_mismatch_reason(const std::exception& error);

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

// Looks the key up; null when the key is missing. Fails on a bytes payload.
Result<const Json*> find_arg(const Invoke& call, std::string_view key);

template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {};

// Whether a number fits the integer type it is read into (a fraction is cut
// toward zero, as the JSON reader does); anything else is not ours to judge.
// Reading a number that does not fit would be undefined or wrap around.
template <typename T>
bool fits(const Json& value) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    if (value.is_number_unsigned()) return std::in_range<T>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::in_range<T>(value.get<std::int64_t>());
    if (value.is_number_float()) {
      const double number = value.get<double>();
      return number > static_cast<double>(std::numeric_limits<T>::min()) - 1.0 &&
             number < static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    }
  } else if constexpr (is_vector<T>::value) {
    if (value.is_array())
      for (const Json& item : value)
        if (!fits<typename T::value_type>(item)) return false;
  }
  return true;
}

template <typename T>
Result<T> convert(const Invoke& call, std::string_view key, const Json& value) {
  // The JSON reader turns true into 1; a number argument must be a number.
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
    if (!value.is_number())
      return make_error(invalid_args_text(
          key, call.command, std::string("type must be number, but is ") + value.type_name()));
  }
  if (!fits<T>(value))
    return make_error(invalid_args_text(key, call.command, "number out of range for its type"));
  try {
    return value.get<T>();
  } catch (const std::exception& error) {
    return make_error(invalid_args_text(key, call.command, type_mismatch_reason(error)));
  }
}

Result<Channel> convert_channel(const Invoke& call, std::string_view key, const Json& value);

}  // namespace detail

// get_arg<std::string>(call, "path"), get_arg<std::optional<double>>(call, "rate"),
// get_arg<Channel>(call, "onEvent"). An optional accepts a missing key or null.
template <typename T>
Result<T> get_arg(const Invoke& call, std::string_view key) {
  auto found = detail::find_arg(call, key);
  if (!found) return std::move(found).take_error();
  const Json* value = *found;
  if constexpr (detail::is_optional<T>::value) {
    if (value == nullptr || value->is_null()) return T{};
    auto inner = get_arg<typename T::value_type>(call, key);
    if (!inner) return std::move(inner).take_error();
    return T{std::move(inner).value()};
  } else {
    if (value == nullptr)
      return make_error(detail::invalid_args_text(key, call.command,
                                                  detail::missing_key_reason(call.command, key)));
    if constexpr (std::is_same_v<T, Channel>) {
      return detail::convert_channel(call, key, *value);
    } else {
      return detail::convert<T>(call, key, *value);
    }
  }
}

// An id argument (resource, listener, callback, line number): a JSON whole
// number 0..4294967295. Anything else (a fraction, a negative or larger
// number, a text) is the bridge's invalid-args error, never a nearby id.
Result<std::uint32_t> get_id_arg(const Invoke& call, std::string_view key);
// The same for an id that may be missing or null.
Result<std::optional<std::uint32_t>> get_optional_id_arg(const Invoke& call, std::string_view key);

// The managed state of type T, or the bridge's error naming `key`.
template <typename T>
Result<std::shared_ptr<T>> get_state(const Invoke& call, std::string_view key) {
  std::shared_ptr<T> state = call.app.states ? call.app.states->get<T>() : nullptr;
  if (!state)
    return make_error("state not managed for field `" + std::string(key) + "` on command `" +
                      call.command + "`. You must call `.manage()` before using this command");
  return state;
}

}  // namespace orvanel::framework
