/*
 * Makes channel sinks that forward to whatever delivery is attached when each message is sent. All
 * sinks share one Target, so attach and detach switch the delivery for every sink at once.
 * sink_for makes a new sink only when the document differs from the last one asked for.
 */
#include "framework/page_sink.h"

namespace orvanel::framework {

std::shared_ptr<const ChannelSink> PageCallbackSink::make_sink(std::shared_ptr<Target> target,
                                                               DocumentId document) {
  return std::make_shared<const ChannelSink>(
      [target = std::move(target), document](std::uint32_t id, std::string text) {
        std::lock_guard lock(target->mutex);
        // The delivery runs with the target mutex held, so attach or detach waits for a send in
        // progress.
        if (target->delivery) target->delivery(document, id, std::move(text));
      });
}

PageCallbackSink::PageCallbackSink()
    : m_target(std::make_shared<Target>()), m_sink(make_sink(m_target, kNoDocument)) {}

std::shared_ptr<const ChannelSink> PageCallbackSink::sink_for(DocumentId document) const {
  std::lock_guard lock(m_last_mutex);
  if (m_last_document != document) {
    m_last_sink = make_sink(m_target, document);
    m_last_document = document;
  }
  return m_last_sink;
}

void PageCallbackSink::attach(PageDelivery delivery) {
  std::lock_guard lock(m_target->mutex);
  m_target->delivery = std::move(delivery);
}

void PageCallbackSink::detach() { attach(nullptr); }

}  // namespace orvanel::framework
