#include "services/notification/notification_service.h"

#include <utility>

namespace pivlo::services {

NotificationService::NotificationService(platform::Backend& backend, Spawn spawn)
    : backend_(backend), spawn_(std::move(spawn)) {}

void NotificationService::hand_over(platform::DesktopNotification request) {
  // The entry exists from the start of the hand-over, before the task gets a worker.
  pending_.lock()->insert_or_assign(request.identifier,
                                    PendingDelivery{std::chrono::steady_clock::now()});
  spawn_([self = shared_from_this(), request = std::move(request)] { self->deliver(request); });
}

void NotificationService::deliver(const platform::DesktopNotification& request) {
  // Accepted, refused or timed out: nobody is told; the page already has its answer.
  (void)backend_.deliver_notification(request, kDeliveryTimeout);
  pending_.lock()->erase(request.identifier);
}

std::size_t NotificationService::pending_count() { return pending_.lock()->size(); }

}  // namespace pivlo::services
