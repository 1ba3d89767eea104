#include "services/core/args.h"

#include <cmath>
#include <limits>

#include "shell/invocation.h"

namespace pivlo::services::core {

std::expected<std::uint32_t, std::string> uint_arg(const shell::Invocation& invocation,
                                                   std::string_view key) {
  if (invocation.has_bytes_payload())
    return std::unexpected(shell::bytes_payload_error(invocation.command, key));
  const nlohmann::json* value = invocation.raw_arg(key);
  if (value == nullptr) return std::unexpected(shell::missing_key_error(invocation.command, key));
  constexpr auto max = std::numeric_limits<std::uint32_t>::max();
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= max)
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  // Page numbers are doubles; an integral double is as good as an integer.
  if (value->is_number_float()) {
    double d = value->get<double>();
    if (d >= 0 && d <= max && std::floor(d) == d) return static_cast<std::uint32_t>(d);
  }
  return std::unexpected(shell::invalid_args_error(
      invocation.command, key, "expected an unsigned 32-bit integer, got " + value->dump()));
}

std::expected<std::optional<std::string>, std::string> label_arg(
    const shell::Invocation& invocation, std::string_view key) {
  return invocation.optional_arg<std::string>(key);
}

}  // namespace pivlo::services::core
