// The "notification" plugin: shows desktop notifications and answers whether
// a notification service is there to show them. This part reads the page's
// arguments, keeps the notifications it showed until the service reports
// them closed, and shapes the replies; a backend talks to the service (the
// desktop's notification service over D-Bus in the client, a fake in tests).
//
// Every command that calls the backend runs on the worker pool, since it
// waits for the service. Commands that exist only on
// mobile platforms answer an error naming the command and this platform.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/plugin.h"
#include "framework/result.h"

namespace orvanel::framework::plugins {

struct NotificationRequest {
  std::string app_name;  // the product's name, shown by the service
  std::string title;
  std::string body;
  std::string icon;  // an icon name of the theme or an absolute path; may be empty
};

class NotificationBackend {
 public:
  using ClosedHandler = std::function<void(std::uint32_t id)>;

  virtual ~NotificationBackend() = default;
  // Called once at setup; the backend calls `handler` from any thread when
  // the service reports one of the notifications closed.
  virtual void on_closed(ClosedHandler handler) = 0;
  // The rest may wait for the service: worker threads only, any number at once.
  virtual bool service_present() = 0;
  // The service's id of the shown notification.
  virtual Result<std::uint32_t> show(const NotificationRequest& request) = 0;
  virtual Result<void> close(std::uint32_t id) = 0;
};

std::unique_ptr<Plugin> make_notification_plugin(std::shared_ptr<NotificationBackend> backend);

// The error of a notification call when no service is present.
inline constexpr std::string_view kNoNotificationService =
    "no notification service is running on the session bus (org.freedesktop.Notifications)";

}  // namespace orvanel::framework::plugins
