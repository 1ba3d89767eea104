/*
 * Keeps a locked map from notification identifier to pending entry. hand_over fills the map,
 * deliver updates it on a spawned worker, and on_response or the kMaxShown cap empties it.
 * hand_over inserts the entry before spawning; deliver then drops the entry if the desktop refused
 * or timed out, or else marks it shown. A backend response removes the entry and runs its click
 * action only for a click. The backend listener holds only a weak reference, so responses that
 * arrive after the service is gone are dropped.
 */
#include "services/notification/notification_service.h"

#include <algorithm>
#include <utility>

namespace pivlo::services {

NotificationService::NotificationService(platform::Backend& backend, Spawn spawn)
    : backend_(backend), spawn_(std::move(spawn)) {}

std::shared_ptr<NotificationService> NotificationService::create(platform::Backend& backend,
                                                                 Spawn spawn) {
  // Plain new is used because the constructor is private, so make_shared cannot reach it; shared
  // ownership must exist before hand_over calls shared_from_this.
  std::shared_ptr<NotificationService> service(new NotificationService(backend, std::move(spawn)));
  backend.set_notification_listener(
      [weak = std::weak_ptr<NotificationService>(service)](
          platform::MainThread main, platform::NotificationResponse response) {
        // The weak reference means the listener never keeps the service alive; a response after
        // the last owner lets go is ignored.
        if (auto self = weak.lock()) self->on_response(main, std::move(response));
      });
  return service;
}

NotificationService::ClickAction NotificationService::reopen_application(
    platform::Backend& backend) {
  // Captures backend by reference, so the action must not run after backend is gone.
  return [&backend](platform::MainThread, const std::string& activation_token) {
    backend.raise_reopen(activation_token);
  };
}

void NotificationService::hand_over(platform::DesktopNotification request, ClickAction on_click) {
  // The entry exists from the start of the hand-over, before the task gets a worker.
  pending_.lock()->insert_or_assign(
      request.identifier,
      PendingDelivery{std::chrono::steady_clock::now(), true, std::move(on_click)});
  // The task holds a shared reference, so the service lives until deliver finishes even if every
  // other owner has let go.
  spawn_([self = shared_from_this(), request = std::move(request)] { self->deliver(request); });
}

void NotificationService::deliver(const platform::DesktopNotification& request) {
  // Accepted, refused or timed out: nobody is told; the page already has its answer.
  const bool shown = backend_.deliver_notification(request, kDeliveryTimeout);
  // The lock is taken only after the blocking delivery call returns, so the table is never held
  // while the desktop is waited on.
  auto pending = pending_.lock();
  auto entry = pending->find(request.identifier);
  if (entry == pending->end()) return;  // clicked or closed before the reply was read
  if (!shown) {
    pending->erase(entry);
    return;
  }
  // From here the entry counts toward kMaxShown; entries still being handed over never do.
  entry->second.handing_over = false;
  const auto shown_count =
      std::ranges::count_if(*pending, [](const auto& item) { return !item.second.handing_over; });
  // With kMaxShown 256, a 257th shown entry triggers one eviction, which leaves 256.
  if (static_cast<std::size_t>(shown_count) <= kMaxShown) return;
  auto oldest = pending->end();
  for (auto it = pending->begin(); it != pending->end(); ++it) {
    if (it->second.handing_over) continue;
    // The oldest is the shown entry whose hand-over started first. It is forgotten without running
    // its click action.
    if (oldest == pending->end() || it->second.started < oldest->second.started) oldest = it;
  }
  pending->erase(oldest);
}

void NotificationService::on_response(platform::MainThread main,
                                      platform::NotificationResponse response) {
  ClickAction on_click;
  {
    auto pending = pending_.lock();
    auto entry = pending->find(response.identifier);
    if (entry == pending->end()) return;
    // The action is moved out and the entry erased under the lock, but the action runs after the
    // lock is released, so the table stays unlocked while it runs.
    on_click = std::move(entry->second.on_click);
    pending->erase(entry);
  }
  // Any other response kind only ends the entry, and an empty action does nothing.
  if (response.kind == platform::NotificationResponse::Kind::Clicked && on_click)
    on_click(main, response.activation_token);
}

std::size_t NotificationService::pending_count() { return pending_.lock()->size(); }

std::size_t NotificationService::handing_over_count() {
  auto pending = pending_.lock();
  return static_cast<std::size_t>(
      std::ranges::count_if(*pending, [](const auto& item) { return item.second.handing_over; }));
}

}  // namespace pivlo::services
