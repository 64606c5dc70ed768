/*
 * Keeps a map from event name to its listeners, each a numbered Channel, behind one mutex. listen
 * hands out ids from one counter; unlisten removes by name and id, and forget_document removes by
 * owning document; both drop a name once it has no listeners left. emit copies the listener list
 * under the lock and sends after releasing it, so the mutex is not held while channels send.
 * EventPlugin turns the page's listen, unlisten, emit and emit_to commands into these calls, and
 * clears a document's listeners when the bridge releases that document.
 */
#include "framework/events.h"

#include <algorithm>

#include "framework/args.h"

namespace orvanel::framework {

std::uint32_t EventHub::listen(const std::string& event, Channel handler) {
  std::lock_guard lock(m_mutex);
  // One counter serves every event name and starts at 1, so two listeners of one hub never share
  // an id until the counter wraps.
  std::uint32_t id = m_next_id++;
  m_listeners[event].push_back({id, std::move(handler)});
  return id;
}

std::uint32_t EventHub::listen(const std::string& event, std::uint32_t callback_id) {
  // Wraps the bare id in a Channel over the hub's own sink and registers it like any other
  // handler.
  return listen(event, Channel(callback_id, m_sink));
}

void EventHub::unlisten(const std::string& event, std::uint32_t listener_id) {
  std::lock_guard lock(m_mutex);
  auto found = m_listeners.find(event);
  if (found == m_listeners.end()) return;
  // An unknown name or id leaves the map unchanged.
  std::erase_if(found->second, [&](const Listener& l) { return l.id == listener_id; });
  if (found->second.empty()) m_listeners.erase(found);
}

void EventHub::emit(const std::string& event, const Json& payload) {
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(m_mutex);
    auto found = m_listeners.find(event);
    if (found == m_listeners.end()) return;
    // A copy, so a listener added or removed while sends run takes effect from the next emit only.
    listeners = found->second;
  }
  for (const auto& listener : listeners)
    listener.handler.send(Json{{"event", event}, {"id", listener.id}, {"payload", payload}});
}

void EventHub::forget_document(DocumentId document) {
  std::lock_guard lock(m_mutex);
  for (auto it = m_listeners.begin(); it != m_listeners.end();) {
    std::erase_if(it->second, [&](const Listener& l) { return l.handler.document() == document; });
    // erase returns the next position, so the loop neither skips an entry nor touches an erased
    // one.
    it = it->second.empty() ? m_listeners.erase(it) : std::next(it);
  }
}

namespace {

class EventPlugin final : public Plugin {
 public:
  explicit EventPlugin(std::shared_ptr<EventHub> hub) : Plugin("event"), m_hub(std::move(hub)) {
    add_command("listen", RunsOn::main, [this](Invoke& call) { return listen(call); });
    add_command("unlisten", RunsOn::main, [this](Invoke& call) { return unlisten(call); });
    add_command("emit", RunsOn::main, [this](Invoke& call) { return emit(call); });
    // Bound to the same emit as "emit": no target in the arguments is read, and every listener of
    // the name receives the event.
    add_command("emit_to", RunsOn::main, [this](Invoke& call) { return emit(call); });
  }

  void release_document(DocumentId document) override { m_hub->forget_document(document); }

 private:
  CommandResult listen(Invoke& call) {
    auto event = get_arg<std::string>(call, "event");
    if (!event) return std::move(event).take_error();
    auto handler = get_id_arg(call, "handler");
    if (!handler) return std::move(handler).take_error();
    // The channel records the calling document; forget_document later matches listeners against
    // it.
    Channel channel(*handler, call.app.channel_sink, call.message.document);
    return m_hub->listen(*event, std::move(channel));
  }

  CommandResult unlisten(Invoke& call) {
    auto event = get_arg<std::string>(call, "event");
    if (!event) return std::move(event).take_error();
    auto id = get_id_arg(call, "eventId");
    if (!id) return std::move(id).take_error();
    m_hub->unlisten(*event, *id);
    return nullptr;
  }

  CommandResult emit(Invoke& call) {
    auto event = get_arg<std::string>(call, "event");
    if (!event) return std::move(event).take_error();
    auto payload = get_arg<std::optional<Json>>(call, "payload");
    if (!payload) return std::move(payload).take_error();
    // A call without a payload sends an empty Json.
    m_hub->emit(*event, payload->value_or(Json()));
    return nullptr;
  }

  std::shared_ptr<EventHub> m_hub;
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin(std::shared_ptr<EventHub> hub) {
  return std::make_unique<EventPlugin>(std::move(hub));
}

}  // namespace orvanel::framework
