/*
 * Makes text acceptable to the desktop notification bus and assembles one notification request
 * from the page's options and the application's identity.
 */
#include "services/notification/delivery_request.h"

#include <algorithm>

#include "base/utf8.h"
#include "services/notification/uuid.h"

namespace pivlo::services {

std::string desktop_text(std::string_view text, std::size_t max_bytes) {
  std::string out;
  out.reserve(std::min(text.size(), max_bytes));
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // ASCII bytes are one-byte characters. Other bytes get their sequence length from
    // utf8_sequence_length. A length of 0 marks an ill-formed sequence, and `consumed` then gives
    // the bytes to skip.
    std::size_t length = byte < 0x80 ? 1 : 0;
    std::size_t consumed = 1;
    if (length == 0) length = utf8_sequence_length(text, i, consumed);
    // NUL ends a string on the bus; it is replaced like an ill-formed subpart.
    const bool replaced = length == 0 || byte == 0;
    const std::string_view piece = replaced ? kReplacementCharacter : text.substr(i, length);
    // Stopping keeps the output a prefix of the input. With max_bytes 4 and "ab€" (five bytes),
    // the output is "ab".
    if (out.size() + piece.size() > max_bytes) break;  // never half a character
    out.append(piece);
    i += replaced ? consumed : length;
  }
  return out;
}

platform::DesktopNotification make_delivery_request(const NotificationOptions& options,
                                                    const NotificationIdentity& identity) {
  platform::DesktopNotification request;
  request.identifier = random_uuid_v4();
  request.app_identifier = desktop_text(identity.app_identifier);
  request.app_name = desktop_text(identity.app_name);
  // A missing title falls back to the product name, while an explicit empty title stays empty.
  request.title = desktop_text(options.title ? *options.title : identity.product_name);
  request.body = desktop_text(options.body.value_or(""));
  // An empty sound means none. The default-sound request is mapped to the freedesktop name instead
  // of being passed on.
  if (options.sound && !options.sound->empty()) {
    request.sound_name = *options.sound == kDefaultSoundRequest ? std::string(kDefaultSoundName)
                                                                : desktop_text(*options.sound);
  }
  return request;
}

}  // namespace pivlo::services
