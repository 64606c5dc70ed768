#include "framework/page_sink.h"

namespace orvanel::framework {

PageCallbackSink::PageCallbackSink() : m_target(std::make_shared<Target>()) {
  m_sink = sink_for(kNoDocument);
}

std::shared_ptr<const ChannelSink> PageCallbackSink::sink_for(DocumentId document) const {
  return std::make_shared<const ChannelSink>(
      [target = m_target, document](std::uint32_t id, std::string text) {
        std::lock_guard lock(target->mutex);
        if (target->delivery) target->delivery(document, id, std::move(text));
      });
}

void PageCallbackSink::attach(PageDelivery delivery) {
  std::lock_guard lock(m_target->mutex);
  m_target->delivery = std::move(delivery);
}

void PageCallbackSink::detach() { attach(nullptr); }

}  // namespace orvanel::framework
