// The "notification" plugin: `notify`, `request_permission` and
// `is_permission_granted`, and the page's replacement `window.Notification`.
#pragma once

#include <memory>

#include "command/plugin.h"
#include "services/notification/delivery_request.h"
#include "services/notification/notification_service.h"

namespace pivlo::services {

// Notifications are shown by `service` under `identity`; a click on one brings the application
// forward through `backend`.
command::Plugin make_notification_plugin(std::shared_ptr<NotificationService> service,
                                         NotificationIdentity identity, platform::Backend& backend);

}  // namespace pivlo::services
