#include "services/notification/uuid.h"

#include <unistd.h>

#include <random>

namespace pivlo::services {

std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0f]);
  }
  return text;
}

std::string random_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  if (getentropy(bytes.data(), bytes.size()) != 0) {
    // The identifier only has to be unique, not secret: fall back to the library's source.
    thread_local std::random_device device;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
  }
  return format_uuid_v4(bytes);
}

}  // namespace pivlo::services
