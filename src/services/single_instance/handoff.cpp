#include "services/single_instance/handoff.h"

#include <cstdint>

namespace pivlo::services::single_instance {

std::string encode_handoff(std::string_view cwd, const std::vector<std::string>& arguments) {
  std::string message(cwd);
  message.append(2, '\0');
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) message.push_back('\0');
    message += arguments[i];
  }
  return message;
}

std::size_t first_invalid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    // Bounds of the second byte exclude overlong forms, surrogates and code points past U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    if (i + length > n) return i;
    if (s[i + 1] < low || s[i + 1] > high) return i;
    for (std::size_t k = 2; k < length; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return i;
    }
    i += length;
  }
  return std::string_view::npos;
}

std::expected<Handoff, std::string> decode_handoff(std::string_view bytes) {
  if (auto bad = first_invalid_utf8(bytes); bad != std::string_view::npos) {
    return std::unexpected("invalid utf-8 sequence at byte " + std::to_string(bad));
  }
  Handoff handoff;
  std::string_view arguments_text;
  if (auto split = bytes.find(std::string_view("\0\0", 2)); split != std::string_view::npos) {
    handoff.cwd = std::string(bytes.substr(0, split));
    arguments_text = bytes.substr(split + 2);
  } else {
    arguments_text = {};
  }
  std::size_t start = 0;
  while (true) {
    auto end = arguments_text.find('\0', start);
    if (end == std::string_view::npos) {
      handoff.arguments.emplace_back(arguments_text.substr(start));
      break;
    }
    handoff.arguments.emplace_back(arguments_text.substr(start, end - start));
    start = end + 1;
  }
  return handoff;
}

}  // namespace pivlo::services::single_instance
