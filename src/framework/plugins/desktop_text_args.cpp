/*
 * Checks text arguments by walking them one UTF-8 sequence at a time and stopping at the first
 * invalid sequence or U+0000. Both getters read the argument through get_arg first, so type errors
 * and missing-key errors keep their own text. Only after that is the desktop-text check applied,
 * with the shared reason.
 */
#include "framework/plugins/desktop_text_args.h"

#include "framework/args.h"
#include "framework/text.h"

namespace orvanel::framework::plugins {

// Empty text passes. The loop advances by each step's length, so a two-byte sequence moves `at` by
// 2.
bool is_desktop_text(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    Utf8Step step = decode_utf8_at(text, at);
    if (!step.valid || step.code_point == 0) return false;
    at += step.length;
  }
  return true;
}

Result<std::optional<std::string>> get_optional_desktop_text(const Invoke& call,
                                                             std::string_view key) {
  auto text = get_arg<std::optional<std::string>>(call, key);
  if (!text) return std::move(text).take_error();
  if (*text && !is_desktop_text(**text))
    return make_error(detail::invalid_args_text(key, call.command, kNotDesktopTextReason));
  return std::move(text).value();
}

Result<std::string> get_desktop_text(const Invoke& call, std::string_view key) {
  auto text = get_arg<std::string>(call, key);
  if (!text) return std::move(text).take_error();
  if (!is_desktop_text(*text))
    return make_error(detail::invalid_args_text(key, call.command, kNotDesktopTextReason));
  return std::move(text).value();
}

}  // namespace orvanel::framework::plugins
