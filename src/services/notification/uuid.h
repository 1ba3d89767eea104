// Random (version 4) UUIDs in their standard upper-case hyphenated form.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pivlo::services {

// Formats 16 random bytes as a version-4, RFC 4122 variant UUID.
std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes);

// A fresh UUID from the system's random source; never repeats in practice.
std::string random_uuid_v4();

}  // namespace pivlo::services
