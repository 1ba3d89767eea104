// Scanning JSON string content eight bytes at a time.
#pragma once

#include <cstdint>
#include <cstring>

namespace pivlo::json {

// The first byte at or after `p` that is not plain in a JSON string: a quote, a backslash, a
// control character or a non-ASCII byte (which needs a UTF-8 check). `end` if there is none.
inline const char* skip_plain_ascii(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t backslash = w ^ (kOnes * '\\');
    // A byte's high bit is set here when it is zero (quote, backslash), below 0x20, or >= 0x80.
    const std::uint64_t special = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                  ((w - kOnes * 0x20) & ~w) | w;
    if (special & kHigh) break;
    p += 8;
  }
  while (p != end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    ++p;
  }
  return end;
}

}  // namespace pivlo::json
