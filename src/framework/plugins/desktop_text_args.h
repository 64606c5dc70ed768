// Text arguments that the desktop plugins (dialogs, notifications) hand on to
// the desktop as C strings: a NUL inside would cut the text short and invalid
// UTF-8 is refused by GTK and D-Bus, so both are argument errors here, before
// anything reaches the desktop. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/invoke.h"
#include "framework/result.h"

namespace orvanel::framework::plugins {

// Whether `text` can go to the desktop unchanged: valid UTF-8 without NUL.
bool is_desktop_text(std::string_view text);

// The text argument `key`; missing, null, another type or a text that is not
// desktop text is an argument error naming the key.
Result<std::string> get_desktop_text(const Invoke& call, std::string_view key);
// The same, where a missing key or null gives nothing.
Result<std::optional<std::string>> get_optional_desktop_text(const Invoke& call,
                                                             std::string_view key);

// The reason used when a value is not desktop text.
inline constexpr std::string_view kNotDesktopTextReason =
    "text must be valid UTF-8 without NUL characters";

}  // namespace orvanel::framework::plugins
