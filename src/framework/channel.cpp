/*
 * Recognises a page's channel reference among call arguments, and passes each message with its
 * callback id to the shared sink that a Channel holds.
 */
#include "framework/channel.h"

#include <charconv>

namespace orvanel::framework {

std::optional<std::uint32_t> parse_channel_reference(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!text.starts_with(kChannelPrefix)) return std::nullopt;
  std::string_view digits(text);
  digits.remove_prefix(kChannelPrefix.size());
  std::uint32_t id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // "__CHANNEL__:42" gives 42; a trailing character or a bare prefix gives nothing.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return std::nullopt;
  return id;
}

void Channel::send(const Json& message) const { send_text(to_json_text(message)); }

void Channel::send_text(std::string json_text) const {
  // A null pointer or an empty function drops the message.
  if (m_sink && *m_sink) (*m_sink)(m_id, std::move(json_text));
}

}  // namespace orvanel::framework
