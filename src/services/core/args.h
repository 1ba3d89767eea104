// Strict readers for the numeric arguments of the core commands. The generic
// Invocation::arg would let a JSON reader wrap -1 or truncate 1.5 silently.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pivlo::shell {
struct Invocation;
}

namespace pivlo::services::core {

// A required unsigned 32-bit integer (resource ids, image sizes, positions in a menu).
std::expected<std::uint32_t, std::string> uint_arg(const shell::Invocation& invocation,
                                                   std::string_view key);
// The optional `label` of a window or web view command.
std::expected<std::optional<std::string>, std::string> label_arg(
    const shell::Invocation& invocation, std::string_view key = "label");

}  // namespace pivlo::services::core
