/*
 * Validates and repairs UTF-8. ASCII is skipped eight bytes at a time, and each other lead byte is
 * checked by utf8_sequence_length against the continuation range its lead allows.
 * first_invalid_utf8 stops at the first failure. append_repaired_utf8 copies the valid stretches
 * and writes one U+FFFD per maximal ill-formed subpart.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace pivlo {
namespace {

// Offset of the first non-ASCII byte at or after `i`, eight bytes at a time.
std::size_t skip_ascii(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  while (i + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, sizeof word);
    // Any set high bit among the eight stops the fast loop, and the byte loop then finds which
    // byte it was.
    if ((word & kHighBits) != 0) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view s, std::size_t i, std::size_t& consumed) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t needed = 0;
  // These bounds apply to the first continuation byte only; they are reset after it.
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    needed = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    needed = 2;
    if (b == 0xE0) lower = 0xA0;  // no overlong forms
    if (b == 0xED) upper = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    needed = 3;
    if (b == 0xF0) lower = 0x90;
    if (b == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
  } else {
    // Covers stray continuation bytes 80–BF, C0, C1 and F5–FF: each is a subpart of one byte.
    consumed = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= needed; ++k) {
    // Truncated at the end: the lead and its valid continuations form one subpart, so "E2 82" at
    // the end gives consumed 2 and one U+FFFD.
    if (i + k >= s.size()) {
      consumed = k;
      return 0;
    }
    const auto next = static_cast<unsigned char>(s[i + k]);
    // "E0 80": 80 is below the A0 lower bound, so consumed is 1, and 80 is then examined on its
    // own, giving two U+FFFD.
    if (next < lower || next > upper) {
      consumed = k;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

std::size_t first_invalid_utf8(std::string_view s) {
  for (std::size_t i = skip_ascii(s, 0); i < s.size(); i = skip_ascii(s, i)) {
    std::size_t consumed = 0;
    const std::size_t len = utf8_sequence_length(s, i, consumed);
    if (len == 0) return i;
    i += len;
  }
  return std::string_view::npos;
}

void append_repaired_utf8(std::string& out, std::string_view s) {
  std::size_t start = 0;  // first byte not yet copied
  for (std::size_t i = skip_ascii(s, 0); i < s.size(); i = skip_ascii(s, i)) {
    std::size_t consumed = 0;
    const std::size_t len = utf8_sequence_length(s, i, consumed);
    if (len != 0) {
      i += len;
      continue;
    }
    out.append(s.data() + start, i - start);
    out.append(kReplacementCharacter);
    // The bytes after the subpart are examined afresh.
    i += consumed;
    start = i;
  }
  out.append(s.data() + start, s.size() - start);
}

}  // namespace pivlo
