// What the user is told when a download of the page ended: a notification from the application.
#pragma once

#include "platform/backend.h"
#include "services/notification/delivery_request.h"

namespace pivlo::services {

// "Download finished" naming the file and the folder it is in, or "Download failed" with the
// reason. The click action is left to the caller.
platform::DesktopNotification download_notice(const platform::DownloadReport& report,
                                              const NotificationIdentity& identity);

}  // namespace pivlo::services
