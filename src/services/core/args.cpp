/*
 * Reads JSON numbers as unsigned integers and rejects, rather than converts, any negative,
 * fractional or out-of-range value. as_unsigned is the base check. as_uint32 adds the 32-bit upper
 * bound. uint_arg wraps that check for a named command argument and returns the command layer's
 * error text when the argument is missing or wrong.
 */
#include "services/core/args.h"

#include <cmath>
#include <limits>

#include "command/invocation.h"

namespace pivlo::services::core {

std::optional<std::uint64_t> as_unsigned(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    // A negative integer such as -1 gives nullopt instead of wrapping to a huge unsigned value.
    if (n >= 0) return static_cast<std::uint64_t>(n);
    return std::nullopt;
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    // 18446744073709551616.0 is 2^64, the first double above the uint64 range, so the strict <
    // keeps the cast defined. For example, 3.0 gives 3, while 3.5 and -0.5 fall through to
    // nullopt.
    if (d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d)
      return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> as_uint32(const nlohmann::json& value) {
  auto n = as_unsigned(value);
  // For example, 4294967296 is a valid uint64 but gives nullopt here.
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

std::expected<std::uint32_t, std::string> uint_arg(const command::Invocation& invocation,
                                                   std::string_view key) {
  // The checks run in a fixed order: a binary payload is rejected first, then a missing key, then
  // a value that is not a uint32. The error names the first one that fails.
  if (invocation.has_bytes_payload())
    return std::unexpected(command::bytes_payload_error(invocation.command, key));
  const nlohmann::json* value = invocation.raw_arg(key);
  if (value == nullptr) return std::unexpected(command::missing_key_error(invocation.command, key));
  if (auto number = as_uint32(*value)) return *number;
  return std::unexpected(command::invalid_args_error(
      invocation.command, key, "expected an unsigned 32-bit integer, got " + value->dump()));
}

// Passes straight through to optional_arg<std::string>, so the rules for a missing key and for a
// value of the wrong type are that method's rules.
std::expected<std::optional<std::string>, std::string> label_arg(
    const command::Invocation& invocation, std::string_view key) {
  return invocation.optional_arg<std::string>(key);
}

}  // namespace pivlo::services::core
