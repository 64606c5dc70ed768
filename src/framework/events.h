// Events from native code to the pages. A page listens through the event
// commands with a callback id; emit delivers {event, id, payload} to every
// listener of that name through the page-callback sink. Any thread.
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
  explicit EventHub(std::shared_ptr<const ChannelSink> sink) : m_sink(std::move(sink)) {}

  // Returns the listener's id.
  std::uint32_t listen(const std::string& event, std::uint32_t callback_id);
  void unlisten(const std::string& event, std::uint32_t listener_id);
  void emit(const std::string& event, const Json& payload);

 private:
  struct Listener {
    std::uint32_t id;
    std::uint32_t callback_id;
  };
  std::shared_ptr<const ChannelSink> m_sink;
  std::mutex m_mutex;
  std::uint32_t m_next_id = 1;
  std::map<std::string, std::vector<Listener>> m_listeners;
};

// The built-in "event" command group: listen, unlisten, emit, emit_to.
std::unique_ptr<Plugin> make_event_plugin(std::shared_ptr<EventHub> hub);

}  // namespace orvanel::framework
