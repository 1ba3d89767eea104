// What one `notify` call hands to the desktop: the delivery request built from
// the page's options and the application's identity.
#pragma once

#include <string>
#include <string_view>

#include "platform/backend.h"
#include "services/notification/notification_options.h"

namespace pivlo::services {

// The name under which pages ask for the desktop's default sound.
inline constexpr std::string_view kDefaultSoundRequest = "NSUserNotificationDefaultSoundName";
// The freedesktop sound theme's default message sound.
inline constexpr std::string_view kDefaultSoundName = "message-new-instant";

struct NotificationIdentity {
  std::string product_name;    // default title
  std::string app_identifier;  // names the desktop entry the notification comes from
  std::string app_name;        // the application name shown by the notification server
};

// A fresh identifier, title, body and sound; text made valid for the desktop
// bus (UTF-8, no NUL), which rejects anything else.
platform::DesktopNotification make_delivery_request(const NotificationOptions& options,
                                                    const NotificationIdentity& identity);

// Replaces invalid UTF-8 sequences and NUL characters by U+FFFD.
std::string desktop_text(std::string_view text);

}  // namespace pivlo::services
