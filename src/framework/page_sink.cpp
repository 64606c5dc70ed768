#include "framework/page_sink.h"

namespace orvanel::framework {

PageCallbackSink::PageCallbackSink() : m_target(std::make_shared<Target>()) {
  auto target = m_target;
  m_sink = std::make_shared<const ChannelSink>([target](std::uint32_t id, std::string text) {
    std::lock_guard lock(target->mutex);
    if (target->delivery) target->delivery(id, std::move(text));
  });
}

void PageCallbackSink::attach(ChannelSink delivery) {
  std::lock_guard lock(m_target->mutex);
  m_target->delivery = std::move(delivery);
}

void PageCallbackSink::detach() { attach(nullptr); }

}  // namespace orvanel::framework
