// Strict readers for the numeric arguments of the core commands. The generic
// Invocation::arg would let a JSON reader wrap -1 or truncate 1.5 silently.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace pivlo::command {
struct Invocation;
}

namespace pivlo::services::core {

// The value as a non-negative integer; an integral double counts (page numbers are doubles).
std::optional<std::uint64_t> as_unsigned(const nlohmann::json& value);
// The value as a resource id or other unsigned 32-bit integer.
std::optional<std::uint32_t> as_uint32(const nlohmann::json& value);

// A required unsigned 32-bit integer (resource ids, image sizes, positions in a menu).
std::expected<std::uint32_t, std::string> uint_arg(const command::Invocation& invocation,
                                                   std::string_view key);
// The optional `label` of a window or web view command.
std::expected<std::optional<std::string>, std::string> label_arg(
    const command::Invocation& invocation, std::string_view key = "label");

}  // namespace pivlo::services::core
