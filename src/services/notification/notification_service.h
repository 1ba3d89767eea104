// Hands notifications to the desktop in the background and keeps the table of notifications in
// progress: each entry lives from the start of its hand-over until the desktop is done with it.
// One per application (held by the app as a service).
//
// Posting a notification of one's own, with an action for its click (e.g. a finished download
// whose click opens the folder):
//
//   platform::DesktopNotification request = make_delivery_request(options, identity);
//   service.hand_over(std::move(request), [](platform::MainThread, const std::string& token) {
//     // Runs on the main thread when the user clicks the notification.
//   });
//
// The click action is the whole interface: the service tells nothing else, and a notification
// that is closed, never shown or forgotten just ends.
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
  // Shown notifications kept waiting for a click; past this the oldest is forgotten (some
  // desktops never report that they let a notification go).
  static constexpr std::size_t kMaxShown = 256;

  using Spawn = std::function<void(std::function<void()>)>;
  // What a click on a notification does, on the main thread. `activation_token` is the
  // desktop's consent to bring a window forward with this click: hand it on to what shows the
  // window (Backend::raise_reopen) or to a program started for the click (as its
  // XDG_ACTIVATION_TOKEN). Empty when the desktop gave none.
  using ClickAction =
      std::function<void(platform::MainThread, const std::string& activation_token)>;

  // Listens to the backend's notification responses for the life of the service. `backend`
  // must outlive every task started by `hand_over`.
  static std::shared_ptr<NotificationService> create(platform::Backend& backend, Spawn spawn);

  // Any thread: starts the background hand-over and returns at once. Its outcome is never
  // reported; a desktop without a notification server just lets it end. A click on the shown
  // notification runs `on_click` (none: the click only ends the entry).
  void hand_over(platform::DesktopNotification request, ClickAction on_click = {});

  // Notifications started and not yet done with: being handed over, or shown and neither
  // clicked nor closed.
  std::size_t pending_count();
  // Of these, the ones whose hand-over still holds a worker.
  std::size_t handing_over_count();

  // The click action of the page's notifications: the application comes forward as when it is
  // opened again (its reopen handler shows and focuses `main`).
  static ClickAction reopen_application(platform::Backend& backend);

 private:
  NotificationService(platform::Backend& backend, Spawn spawn);

  struct PendingDelivery {
    std::chrono::steady_clock::time_point started;
    bool handing_over = true;
    ClickAction on_click;
  };

  void deliver(const platform::DesktopNotification& request);
  void on_response(platform::MainThread main, platform::NotificationResponse response);

  platform::Backend& backend_;
  Spawn spawn_;
  Guarded<std::map<std::string, PendingDelivery>> pending_;
};

}  // namespace pivlo::services
