// The message a second launch sends to the running instance: its working
// directory, two NULs, then its arguments joined by single NULs. No framing:
// the end of the connection ends the message.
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

// `cwd` is UTF-8 (or empty). Arguments that are not UTF-8 are repaired (U+FFFD for every
// ill-formed part), so the message always is.
std::string encode_handoff(std::string_view cwd, const std::vector<std::string>& arguments);

// Fails (with a readable reason) only when the bytes are not UTF-8. A message without a double
// NUL carries nothing usable: empty working directory, one empty argument. Empty arguments
// survive in place.
std::expected<Handoff, std::string> decode_handoff(std::string_view bytes);

}  // namespace pivlo::services::single_instance
