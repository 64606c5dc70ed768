// Delivers channel messages and event payloads to page callbacks. Native code
// gets a sink per document; the window attaches the real delivery when it
// exists and drops what is meant for a document it no longer shows. Messages
// sent while nothing is attached are dropped. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "framework/channel.h"

namespace orvanel::framework {

using PageDelivery =
    std::function<void(DocumentId document, std::uint32_t callback_id, std::string json_text)>;

class PageCallbackSink {
 public:
  PageCallbackSink();

  // The sink of callbacks that belong to no known document.
  std::shared_ptr<const ChannelSink> sink() const { return m_sink; }
  // The sink of one document's callbacks.
  std::shared_ptr<const ChannelSink> sink_for(DocumentId document) const;
  void attach(PageDelivery delivery);
  void detach();

 private:
  struct Target {
    std::mutex mutex;
    PageDelivery delivery;
  };
  static std::shared_ptr<const ChannelSink> make_sink(std::shared_ptr<Target> target,
                                                      DocumentId document);

  std::shared_ptr<Target> m_target;
  std::shared_ptr<const ChannelSink> m_sink;
  // The last document asked for: a page calls from one document at a time.
  mutable std::mutex m_last_mutex;
  mutable DocumentId m_last_document = kNoDocument;
  mutable std::shared_ptr<const ChannelSink> m_last_sink = m_sink;
};

}  // namespace orvanel::framework
