// Byte strings that are not UTF-8, each with the text that the one repair makes of it (one
// U+FFFD per maximal ill-formed subpart) and the offset of its first ill-formed byte. Every
// entry point that reads page or desktop bytes is run against this same table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pivlo::testing {

struct IllFormedUtf8 {
  std::string what;
  std::string bytes;
  std::string repaired;
  std::size_t first_invalid;  // npos for well-formed text
};

inline const std::vector<IllFormedUtf8>& ill_formed_utf8_cases() {
  using namespace std::string_literals;
  static const std::string r = "\xEF\xBF\xBD";
  static const std::vector<IllFormedUtf8> cases = {
      {"lone continuation", "a\x80z", "a" + r + "z", 1},
      {"two continuations", "\x80\xBF", r + r, 0},
      {"C0 never starts a sequence", "\xC0\xAF", r + r, 0},
      {"C1 never starts a sequence", "\xC1\xBF", r + r, 0},
      {"F5 and above never start one", "\xF5\x80\x80\x80", r + r + r + r, 0},
      {"FF", "x\xFF", "x" + r, 1},
      {"overlong three bytes", "\xE0\x80\xAF", r + r + r, 0},
      {"overlong four bytes", "\xF0\x80\x80\x80", r + r + r + r, 0},
      {"surrogate", "\xED\xA0\x80", r + r + r, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r, 0},
      {"cut short by ASCII", "\xE0\xA0x", r + "x", 0},
      {"four-byte cut short by ASCII", "\xF0\x9F\x98x", r + "x", 0},
      {"cut short at the end", "end\xE2\x82", "end" + r, 3},
      {"lead at the end", "end\xC3", "end" + r, 3},
      {"two leads", "\xC3\xC3\xA9", r + "\xC3\xA9", 0},
      {"mixed (Unicode table 3-8)",
       "a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + r + r + r + "b" + r + "c" + r + r + "d", 1},
      {"after valid text", "caf\xC3\xA9/\xF0\x9F\x98\x80\xE2\x82\xAC\xE2",
       "caf\xC3\xA9/\xF0\x9F\x98\x80\xE2\x82\xAC" + r, 13},
      {"well-formed, every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", std::string::npos},
      {"U+FFFD itself", r, r, std::string::npos},
  };
  return cases;
}

}  // namespace pivlo::testing
