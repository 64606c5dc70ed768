// Events from native code to the pages. A page listens through the event
// commands with a callback id; emit delivers {event, id, payload} to every
// listener of that name through the listener's channel. A listener belongs to
// the document that registered it and goes with it. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/channel.h"
#include "framework/json.h"
#include "framework/plugin.h"

namespace orvanel::framework {

class EventHub {
 public:
  // `sink` serves listeners registered by bare callback id.
  explicit EventHub(std::shared_ptr<const ChannelSink> sink = nullptr) : m_sink(std::move(sink)) {}

  // Returns the listener's id.
  std::uint32_t listen(const std::string& event, Channel handler);
  std::uint32_t listen(const std::string& event, std::uint32_t callback_id);
  void unlisten(const std::string& event, std::uint32_t listener_id);
  void emit(const std::string& event, const Json& payload);
  // Drops every listener of a document that has gone away.
  void forget_document(DocumentId document);

 private:
  struct Listener {
    std::uint32_t id;
    Channel handler;
  };
  std::shared_ptr<const ChannelSink> m_sink;
  std::mutex m_mutex;
  std::uint32_t m_next_id = 1;
  std::map<std::string, std::vector<Listener>> m_listeners;
};

// The built-in "event" command group: listen, unlisten, emit, emit_to.
std::unique_ptr<Plugin> make_event_plugin(std::shared_ptr<EventHub> hub);

}  // namespace orvanel::framework
