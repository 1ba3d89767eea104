/*
 * Builds and parses the message a second launch hands to the running instance, and moves the
 * activation token into and out of its argument list. A sender reads its token with
 * launch_activation_token, appends it with with_activation_token and encodes the message with
 * encode_handoff. The receiver decodes with decode_handoff, then strips the token with
 * take_activation_token before it acts on the rest.
 */
#include "services/single_instance/handoff.h"

#include <algorithm>
#include <cstdlib>

#include "base/utf8.h"

namespace pivlo::services::single_instance {

namespace {
constexpr std::size_t kMaxTokenBytes = 4096;

bool fit_to_travel(std::string_view token) {
  // A token is refused when it is empty, over 4096 bytes, not UTF-8, or holds a byte below 0x20 or
  // DEL; bytes from 0x80 up pass the control check, because each char is cast to unsigned char.
  if (token.empty() || token.size() > kMaxTokenBytes || !is_valid_utf8(token)) return false;
  return std::ranges::none_of(
      token, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}
}  // namespace

std::string launch_activation_token() {
  // XDG_ACTIVATION_TOKEN wins when both are set; an unfit first value falls through to the second.
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value && fit_to_travel(value)) return value;
  }
  return {};
}

std::vector<std::string> with_activation_token(std::vector<std::string> arguments,
                                               std::string_view token) {
  if (!token.empty())
    arguments.push_back(std::string(kActivationTokenArgument) + std::string(token));
  return arguments;
}

std::string take_activation_token(std::vector<std::string>& arguments) {
  std::string token;
  // The program path is never one.
  auto first = arguments.empty() ? arguments.end() : arguments.begin() + 1;
  // remove_if keeps the order of what remains, and each match overwrites `token`, so
  // "--activation-token=a" followed by "--activation-token=b" yields "b".
  auto kept = std::remove_if(first, arguments.end(), [&token](const std::string& argument) {
    if (!argument.starts_with(kActivationTokenArgument)) return false;
    token = argument.substr(kActivationTokenArgument.size());
    return true;
  });
  arguments.erase(kept, arguments.end());
  return token;
}

std::string encode_handoff(std::string_view cwd, const std::vector<std::string>& arguments) {
  std::string message(cwd);
  message.append(2, '\0');
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) message.push_back('\0');
    // The receiver drops a message that is not UTF-8 whole, after this launch has exited: an
    // argument from a file name in another encoding must not cost the launch its handoff.
    append_repaired_utf8(message, arguments[i]);
  }
  return message;
}

std::expected<Handoff, std::string> decode_handoff(std::string_view bytes) {
  if (auto bad = first_invalid_utf8(bytes); bad != std::string_view::npos) {
    return std::unexpected("invalid utf-8 sequence at byte " + std::to_string(bad));
  }
  Handoff handoff;
  std::string_view arguments_text;
  // The first double NUL splits: "/tmp\0\0a\0\0b" gives cwd "/tmp" and arguments "a", "", "b".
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
