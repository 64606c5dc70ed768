// The notification backend on GIO: the desktop's notification service
// (org.freedesktop.Notifications) over D-Bus. Its calls wait for the service
// with a time-out and run on worker threads; the service's "closed" signals
// arrive on the main loop.
#pragma once

#include <memory>
#include <string>

#include "framework/plugins/notification_plugin.h"

namespace orvanel::framework::gtk {

// `bus_address`: the bus to use; empty for the session bus.
std::shared_ptr<plugins::NotificationBackend> make_dbus_notification_backend(
    std::string bus_address = {});

}  // namespace orvanel::framework::gtk
