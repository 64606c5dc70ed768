// Delivers channel messages and event payloads to page callbacks. Native code
// gets the sink at build time; the window attaches the real delivery when it
// exists. Messages sent while nothing is attached are dropped. Any thread.
#pragma once

#include <memory>
#include <mutex>

#include "framework/channel.h"

namespace orvanel::framework {

class PageCallbackSink {
 public:
  PageCallbackSink();

  // The sink to hand to channels and the event hub.
  std::shared_ptr<const ChannelSink> sink() const { return m_sink; }
  void attach(ChannelSink delivery);
  void detach();

 private:
  struct Target {
    std::mutex mutex;
    ChannelSink delivery;
  };
  std::shared_ptr<Target> m_target;
  std::shared_ptr<const ChannelSink> m_sink;
};

}  // namespace orvanel::framework
