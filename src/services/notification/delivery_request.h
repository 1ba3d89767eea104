// What one `notify` call hands to the desktop: the delivery request built from
// the page's options and the application's identity.
#pragma once

#include <cstddef>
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
// bus (UTF-8, no NUL), which rejects anything else, and of bounded size.
platform::DesktopNotification make_delivery_request(const NotificationOptions& options,
                                                    const NotificationIdentity& identity);

// The most text of one field that is handed over. The bus closes a connection that sends a
// message over its size limit (128 MiB), and the process's one session connection would
// stay closed: every later notification would be lost. No server shows this much anyway.
inline constexpr std::size_t kMaxDesktopText = 64 * 1024;

// Replaces invalid UTF-8 sequences and NUL characters by U+FFFD and cuts the result to at
// most `max_bytes`, at a character boundary.
std::string desktop_text(std::string_view text, std::size_t max_bytes = kMaxDesktopText);

}  // namespace pivlo::services
