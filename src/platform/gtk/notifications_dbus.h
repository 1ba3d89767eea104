// Desktop notifications through the freedesktop.org notification service on the session bus.
//
// One bus connection serves the process for its whole life: a server ties each notification to
// the sender's unique bus name, and some drop the notifications of a sender that left the bus
// (GNOME Shell does). The connection is made again only after the bus closed it.
//
// Every notification carries the "default" action, which servers run when the notification
// itself is clicked. The server's ActionInvoked and NotificationClosed signals for our
// notifications become NotificationResponses; its ActivationToken signal, sent just before a
// click, rides along with the click.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/backend.h"

namespace pivlo::platform::gtk {

class DbusNotifications {
 public:
  using Listener = std::function<void(NotificationResponse)>;

  // `listener` runs in GLib's default main context (the GTK main loop), once per response.
  explicit DbusNotifications(Listener listener);
  ~DbusNotifications();
  DbusNotifications(const DbusNotifications&) = delete;
  DbusNotifications& operator=(const DbusNotifications&) = delete;

  // Calls org.freedesktop.Notifications.Notify and waits at most `timeout` for the reply (the
  // connection and the server's capabilities, asked once, count against it). True when the
  // server answered with a notification id; false without a session bus, without a server, on
  // an error reply or when the wait ran out. Thread-safe; blocking.
  bool deliver(const DesktopNotification& notification, std::chrono::milliseconds timeout);

  // Any thread: whether one of our notifications is being handed over or is still shown (the
  // server took it and reported neither a click nor a closing).
  bool any_outstanding() const;

  // The state the bus's signal callbacks share with this object.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// The body as the server reads it: a server with the "body-markup" capability parses it as
// markup, so '&', '<', '>', '"' and '\'' are written as character references; otherwise the
// text goes unchanged.
std::string notification_body(std::string_view text, bool server_reads_markup);

}  // namespace pivlo::platform::gtk
