// The arguments of a page's call: bounded JSON parsing, then every kind of
// argument a handler takes out of it. An id comes out only when it is the
// very whole number the page sent (no wrap-around, no cut-off fraction).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/acl/call_arguments.h"
#include "framework/args.h"
#include "fuzz/support/fuzz_check.h"

namespace {

using namespace orvanel::framework;
namespace fuzz = orvanel::fuzz;

// Depth counts structured levels: a scalar is 0, an empty array is 1, and [[1]] is 2.
std::size_t depth_of(const Json& value) {
  if (!value.is_structured()) return 0;
  std::size_t deepest = 0;
  for (const Json& item : value) deepest = std::max(deepest, depth_of(item));
  return deepest + 1;
}

// An id comes out only as the very whole number the page sent.
void check_id(const Invoke& call, const std::string& key, const Json& value) {
  auto id = get_id_arg(call, key);
  if (!id) {
    fuzz::check(id.error().starts_with("invalid args `" + key + "`"),
                "a refusal names the argument");
    return;
  }
  fuzz::check(value.is_number_integer() && !value.is_number_float(),
              "only a whole number is an id");
  // Unsigned and signed JSON integers are each read back with their own type before comparing, so
  // a negative or huge value cannot match by wrap-around.
  fuzz::check(value.is_number_unsigned() ? value.get<std::uint64_t>() == *id
                                         : value.get<std::int64_t>() == *id,
              "the id is the number sent");
  auto optional = get_optional_id_arg(call, key);
  fuzz::check(optional && *optional == *id, "an optional id reads the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte sets the depth limit, so an empty input has nothing to parse.
  if (size == 0) return 0;
  // The depth limit is data[0] % 40 + 1, which ranges from 1 to 40; a first byte of 81 gives 2.
  // The size limit is 64 MiB.
  const acl::CallArgumentLimits limits{64u * 1024 * 1024,
                                       static_cast<std::size_t>(data[0] % 40) + 1};
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto parsed = acl::parse_call_arguments(text, limits);
  if (!parsed) {
    fuzz::check(!parsed.error().empty(), "a refusal says why");
    return 0;
  }
  fuzz::check(depth_of(*parsed) <= limits.max_depth, "nesting within the limit");

  // The resolver of this call discards its answer; only the body matters to the argument readers.
  Invoke call{"plugin:fuzz|call", InvokeMessage{}, InvokeResolver([](InvokeResponse) {}), nullptr,
              AppHandle{}};
  call.message.body = *parsed;
  // For an array or scalar body, no named argument can be found.
  if (!parsed->is_object()) {
    fuzz::check(!get_arg<std::string>(call, "x"), "no argument in a non-object");
    return 0;
  }
  std::size_t keys = 0;
  for (const auto& [key, value] : parsed->items()) {
    // Checks stop after the sixteenth key.
    if (++keys > 16) break;
    check_id(call, key, value);
    // A value may read as an empty optional, but a present real number must come from a JSON
    // number.
    auto real = get_arg<std::optional<double>>(call, key);
    if (real && *real) fuzz::check(value.is_number(), "only a number becomes a real number");
    auto text_arg = get_arg<std::string>(call, key);
    fuzz::check(text_arg.ok() == value.is_string(), "only a string becomes a string");
    (void)get_arg<bool>(call, key);
    (void)get_arg<std::vector<std::string>>(call, key);
    (void)get_arg<std::optional<std::vector<std::uint8_t>>>(call, key);
    auto channel = get_arg<Channel>(call, key);
    if (channel) fuzz::check(value.is_string(), "a channel is named by a string");
  }
  return 0;
}
