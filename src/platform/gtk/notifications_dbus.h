// Desktop notifications through the freedesktop.org notification service on the session bus.
#pragma once

#include <chrono>

#include "platform/backend.h"

namespace pivlo::platform::gtk {

// Calls org.freedesktop.Notifications.Notify and waits at most `timeout` for the reply. True when
// the service answered with a notification id; false without a session bus, without a service,
// on an error reply or when the wait ran out. Thread-safe; blocking.
bool notify_over_dbus(const DesktopNotification& notification, std::chrono::milliseconds timeout);

}  // namespace pivlo::platform::gtk
