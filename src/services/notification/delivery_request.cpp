#include "services/notification/delivery_request.h"

#include <algorithm>
#include <cstdint>

#include "services/notification/uuid.h"

namespace pivlo::services {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `text[i]`, or 0.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string desktop_text(std::string_view text, std::size_t max_bytes) {
  std::string out;
  out.reserve(std::min(text.size(), max_bytes));
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = text[i] == '\0' ? 0 : sequence_length(text, i);
    const std::string_view piece = length == 0 ? kReplacement : text.substr(i, length);
    if (out.size() + piece.size() > max_bytes) break;
    out.append(piece);
    i += length == 0 ? 1 : length;
  }
  return out;
}

platform::DesktopNotification make_delivery_request(const NotificationOptions& options,
                                                    const NotificationIdentity& identity) {
  platform::DesktopNotification request;
  request.identifier = random_uuid_v4();
  request.app_identifier = desktop_text(identity.app_identifier);
  request.app_name = desktop_text(identity.app_name);
  request.title = desktop_text(options.title ? *options.title : identity.product_name);
  request.body = desktop_text(options.body.value_or(""));
  if (options.sound && !options.sound->empty()) {
    request.sound_name = *options.sound == kDefaultSoundRequest ? std::string(kDefaultSoundName)
                                                                : desktop_text(*options.sound);
  }
  return request;
}

}  // namespace pivlo::services
