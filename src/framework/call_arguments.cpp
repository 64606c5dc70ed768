/*
 * Parses a page call's argument text into JSON. A single scan first refuses text nested deeper
 * than kMaxArgumentDepth, before the recursive parser reaches it. Malformed text becomes an error
 * result rather than an exception.
 */
#include "framework/call_arguments.h"

namespace orvanel::framework {
namespace {

struct TooDeep {};

}  // namespace

Result<Json> parse_call_arguments(std::string_view text) {
  if (text.empty()) return Json::object();
  // Reject deep nesting before the parser recurses into it.
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  // Brackets inside string literals, escaped quotes included, are not counted, so a string value
  // holding "[[[" leaves the depth unchanged.
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > kMaxArgumentDepth) return make_error("invalid arguments: nested too deeply");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return make_error("invalid arguments: malformed JSON");
  return value;
}

}  // namespace orvanel::framework
