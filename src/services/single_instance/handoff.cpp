#include "services/single_instance/handoff.h"

#include "base/utf8.h"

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
