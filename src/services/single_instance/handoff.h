// The message a second launch sends to the running instance: its working
// directory, two NULs, then its arguments joined by single NULs. No framing:
// the end of the connection ends the message.
//
// What the running instance needs beyond the launch's own command line travels as trailing
// arguments of the form "--name=value", which a build that does not know them drops (it acts
// only on arguments that parse as absolute pivlo: URLs). The receiver takes them out before it
// looks at the rest.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pivlo::services::single_instance {

struct Handoff {
  std::vector<std::string> arguments;  // program path first
  std::string cwd;

  friend bool operator==(const Handoff&, const Handoff&) = default;
};

// The launch's activation token (the desktop's consent for the window it brings forward).
inline constexpr std::string_view kActivationTokenArgument = "--activation-token=";

// `cwd` is UTF-8 (or empty). Arguments that are not UTF-8 are repaired (U+FFFD for every
// ill-formed part), so the message always is.
std::string encode_handoff(std::string_view cwd, const std::vector<std::string>& arguments);

// This launch's activation token: XDG_ACTIVATION_TOKEN (Wayland), else DESKTOP_STARTUP_ID (X11);
// empty when neither is set or the value is unfit to travel (not UTF-8, control characters,
// over 4 KiB), since a message that is not UTF-8 would be dropped whole.
std::string launch_activation_token();

// `arguments` with the activation-token argument appended when `token` is not empty.
std::vector<std::string> with_activation_token(std::vector<std::string> arguments,
                                               std::string_view token);

// Takes every activation-token argument out of `arguments`; the last one's token, or empty.
std::string take_activation_token(std::vector<std::string>& arguments);

// Fails (with a readable reason) only when the bytes are not UTF-8. A message without a double
// NUL carries nothing usable: empty working directory, one empty argument. Empty arguments
// survive in place.
std::expected<Handoff, std::string> decode_handoff(std::string_view bytes);

}  // namespace pivlo::services::single_instance
