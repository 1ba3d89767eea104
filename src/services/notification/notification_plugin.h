// The "notification" plugin: `notify`, `request_permission` and
// `is_permission_granted`, and the page's replacement `window.Notification`.
#pragma once

#include "shell/plugin.h"

namespace pivlo::services {

shell::Plugin make_notification_plugin();

}  // namespace pivlo::services
