/*
 * Checks and repairs UTF-8 text: utf8_sequence_length validates one multi-byte sequence against
 * the well-formed lead and second-byte ranges, which reject overlong forms, surrogates and code
 * points above U+10FFFF. first_invalid_utf8 and append_repaired_utf8 walk the text with it,
 * passing ASCII bytes straight through, to find the first bad byte or to copy the text with each
 * bad run replaced.
 */
#include "url/utf8.h"

namespace pivlo::url {

// Needs i < s.size(). consumed is written only on failure, as the count of bytes to skip: for E2
// 82 at the end of the text, k=2 reaches the end, so consumed is 2 and one replacement covers both
// bytes.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i, std::size_t& consumed) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    needed = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    needed = 2;
    if (b == 0xE0) lower = 0xA0;
    if (b == 0xED) upper = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    needed = 3;
    if (b == 0xF0) lower = 0x90;
    if (b == 0xF4) upper = 0x8F;
  } else {
    consumed = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= needed; ++k) {
    if (i + k >= s.size()) {
      consumed = k;
      return 0;
    }
    const auto next = static_cast<unsigned char>(s[i + k]);
    if (next < lower || next > upper) {
      consumed = k;
      return 0;
    }
    // Only the byte right after the lead has a narrowed range; later continuation bytes take the
    // general 80..BF range.
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

std::size_t first_invalid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t len = utf8_sequence_length(s, i, consumed);
    if (len == 0) return i;
    i += len;
  }
  return std::string_view::npos;
}

void append_repaired_utf8(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out.push_back(s[i++]);
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t len = utf8_sequence_length(s, i, consumed);
    if (len == 0) {
      // One U+FFFD replacement character stands for the whole bad run, and the scan resumes right
      // after it.
      out.append("\xEF\xBF\xBD");
      i += consumed;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
}

}  // namespace pivlo::url
