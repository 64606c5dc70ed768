#include "framework/acl/call_arguments.h"

#include <string>

namespace orvanel::framework::acl {

namespace {

struct TooDeep {};

}  // namespace

Result<Json> parse_call_arguments(std::string_view text, CallArgumentLimits limits) {
  if (text.size() > limits.max_bytes)
    return make_error("arguments larger than " + std::to_string(limits.max_bytes) + " bytes");
  // Most calls carry no arguments.
  if (text == "{}") return Json::object();
  // The parser reports the depth of every value; stop at the first one past
  // the limit instead of building it.
  const int max_depth = static_cast<int>(limits.max_depth);
  auto guard = [max_depth](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= max_depth)
      throw TooDeep{};
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/true,
                             /*ignore_comments=*/false);
    return value;
  } catch (const TooDeep&) {
    return make_error("arguments nested deeper than " + std::to_string(limits.max_depth) +
                      " levels");
  } catch (const Json::exception& error) {
    return make_error(std::string("invalid JSON arguments: ") + error.what());
  }
}

}  // namespace orvanel::framework::acl
