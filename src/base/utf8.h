// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) and its one repair:
// each maximal ill-formed subpart becomes one U+FFFD, as the Encoding standard's decoder and
// every browser do. URLs, URL patterns, command identifiers, launch arguments and desktop
// notification texts all read bytes through these, so the same bytes mean the same text
// everywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pivlo {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed sequence starting at s[i] (which must not be ASCII), or 0 when it
// is ill-formed or truncated; then `consumed` is the length of the maximal ill-formed subpart.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i, std::size_t& consumed);

// Offset of the first byte that does not start a well-formed sequence, or npos.
std::size_t first_invalid_utf8(std::string_view s);
inline bool is_valid_utf8(std::string_view s) {
  return first_invalid_utf8(s) == std::string_view::npos;
}

// Appends `s` to `out` with every maximal ill-formed subpart replaced by U+FFFD.
void append_repaired_utf8(std::string& out, std::string_view s);
inline std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_repaired_utf8(out, s);
  return out;
}

}  // namespace pivlo
