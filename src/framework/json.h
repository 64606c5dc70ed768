// The JSON value type of the bridge. Member order is kept as inserted, because
// replies must list their keys in a fixed order.
#pragma once

#include <nlohmann/json.hpp>

namespace orvanel::framework {

using Json = nlohmann::ordered_json;

// Compact JSON text, the form every reply and channel message travels in.
inline std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace orvanel::framework
