// Z85 (ZeroMQ Base-85): four bytes, big-endian, to five printable characters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pivlo::bridge {

// Nothing when the input length is not a multiple of four.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
// Nothing when the length is not a multiple of five or a character is foreign.
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace pivlo::bridge
