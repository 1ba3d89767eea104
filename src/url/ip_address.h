// Internal to the URL parser: the IPv4 and IPv6 address parsers and serialisers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pivlo::url::detail {

// Whether the host parser must treat `domain` (already ASCII) as an IPv4 address.
bool ends_in_a_number(std::string_view domain);
// The IPv4 parser: four dotted numbers in decimal, octal or hexadecimal, the last one
// filling the remaining bytes.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);

using Ipv6Address = std::array<std::uint16_t, 8>;
// `input` without the brackets.
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
// With the brackets; the first longest run of zero pieces written as "::".
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace pivlo::url::detail
