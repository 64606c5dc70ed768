// Channels carry a stream of JSON messages from native code to one page
// callback, in the order sent. A page passes a channel as an argument value;
// the bridge turns it into a Channel bound to the page's callback id.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/json.h"

namespace orvanel::framework {

// One document shown by a webview, from its load to its replacement; ids are
// unique in the process and never reused. Callbacks, channels, listeners and
// resources belong to the document that made them.
using DocumentId = std::uint64_t;
inline constexpr DocumentId kNoDocument = 0;

// Delivers one message text to the page's callback. Called from any thread;
// the implementation keeps the order of calls.
using ChannelSink = std::function<void(std::uint32_t callback_id, std::string json_text)>;

// The text form in which a page's channel appears among the JSON arguments.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

std::optional<std::uint32_t> parse_channel_reference(const Json& value);

class Channel {
 public:
  Channel(std::uint32_t id, std::shared_ptr<const ChannelSink> sink,
          DocumentId document = kNoDocument)
      : m_id(id), m_document(document), m_sink(std::move(sink)) {}

  std::uint32_t id() const { return m_id; }
  // The document whose callback this is.
  DocumentId document() const { return m_document; }

  // Any thread. A message that cannot reach the page is dropped.
  void send(const Json& message) const;
  void send_text(std::string json_text) const;

 private:
  std::uint32_t m_id;
  DocumentId m_document;
  std::shared_ptr<const ChannelSink> m_sink;
};

}  // namespace orvanel::framework
