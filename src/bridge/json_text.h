// JSON helpers shared by the bridge's parsers and script builders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace pivlo::bridge {

// Deeper documents are refused before parsing: serialising and comparing JSON
// recurse, so a page must not be able to hand us a value nested without bound.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses page-supplied JSON text. The error is the parser's description (or the depth refusal).
std::expected<nlohmann::json, std::string> parse_json(std::string_view text);

// Bytes as a JSON array of numbers: [1,2,3].
std::string json_byte_array(std::span<const std::uint8_t> bytes);
// Serialises without throwing: invalid UTF-8 in strings is replaced rather than refused.
std::string dump_json(const nlohmann::json& value);

// An unsigned 32-bit decimal number with an optional leading "+", digits only.
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace pivlo::bridge
