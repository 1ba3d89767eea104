// Tells the user about the page's downloads, as a browser would: a notification from the
// application when one finished (a click shows the file in its folder) or failed. The backend
// saves them; this plugin has no commands.
#pragma once

#include <memory>

#include "command/host.h"
#include "command/plugin.h"
#include "services/notification/delivery_request.h"
#include "services/notification/notification_service.h"
#include "services/opener/opener.h"

namespace pivlo::services {

// From Ready, `host`'s backend reports downloads; notices go out through `notifications` under
// `identity`, and a click on one shows the file through `opener`, on one of `host`'s workers.
command::Plugin make_download_plugin(command::Host& host,
                                     std::shared_ptr<NotificationService> notifications,
                                     NotificationIdentity identity, std::shared_ptr<Opener> opener);

}  // namespace pivlo::services
