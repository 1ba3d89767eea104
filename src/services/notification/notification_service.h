// Hands notifications to the desktop in the background and keeps the table of
// deliveries in progress. One per application (held by the app as a service).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/guarded.h"
#include "platform/backend.h"

namespace pivlo::services {

class NotificationService : public std::enable_shared_from_this<NotificationService> {
 public:
  // How long one hand-over may hold its worker waiting for the desktop.
  static constexpr std::chrono::milliseconds kDeliveryTimeout{2000};

  using Spawn = std::function<void(std::function<void()>)>;

  // `backend` must outlive every task started by `hand_over`.
  NotificationService(platform::Backend& backend, Spawn spawn);

  // Any thread: starts the background hand-over and returns at once. Its outcome is
  // never reported; a desktop without a notification server just lets it end.
  void hand_over(platform::DesktopNotification request);

  // Deliveries started and not yet ended.
  std::size_t pending_count();

 private:
  struct PendingDelivery {
    std::chrono::steady_clock::time_point started;
  };

  void deliver(const platform::DesktopNotification& request);

  platform::Backend& backend_;
  Spawn spawn_;
  Guarded<std::map<std::string, PendingDelivery>> pending_;
};

}  // namespace pivlo::services
