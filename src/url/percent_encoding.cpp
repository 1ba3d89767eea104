// Percent-encoding and -decoding of whole strings, for callers outside the parser.
#include <cstdint>
#include <string>

#include "url/byte_classes.h"
#include "url/url.h"

namespace pivlo::url {

using namespace detail;

bool in_encode_set(std::uint32_t code_point, EncodeSet set) {
  // Anything above 0x7E is in every set. The cast narrows only values at or below 0x7E, so it
  // never changes them.
  return code_point > 0x7E || encode_set(set).contains(static_cast<unsigned char>(code_point));
}

// The input is repaired to valid UTF-8 first. With space_as_plus, a space becomes '+' before the
// set is consulted.
std::string percent_encode(std::string_view utf8, EncodeSet set, bool space_as_plus) {
  std::string repaired;
  const std::string_view text = as_valid_utf8(utf8, repaired);
  const ByteSet chosen = encode_set(set);
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (space_as_plus && ch == ' ') {
      out.push_back('+');
    } else {
      append_encoded(out, ch, chosen);
    }
  }
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  std::size_t start = 0;
  for (auto i = input.find('%'); i != std::string_view::npos; i = input.find('%', i + 1)) {
    // A '%' not followed by two hex digits is copied as it is. For example, "%4" and "%zz" stay as
    // written, while "%41" becomes "A".
    if (i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out.append(input.data() + start, i - start);
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      // The pointer skips over the two digits, so "%2541" decodes once to "%41", not to "A".
      i += 2;
      start = i + 1;
    }
  }
  out.append(input.data() + start, input.size() - start);
  return out;
}

}  // namespace pivlo::url
