#include "base/script_literal.h"

#include <array>
#include <cstdint>

#include "base/utf8.h"

namespace pivlo {
namespace {

// What each ASCII byte becomes: 0 for itself, 'u' for a \u escape, else the letter after '\'.
constexpr std::array<char, 128> make_escapes() {
  std::array<char, 128> escapes{};
  for (int c = 0; c < 0x20; ++c) escapes[c] = 'u';
  escapes['\b'] = 'b';
  escapes['\f'] = 'f';
  escapes['\n'] = 'n';
  escapes['\r'] = 'r';
  escapes['\t'] = 't';
  escapes['"'] = '"';
  escapes['\\'] = '\\';
  for (char c : {'<', '>', '&', '/', '\''}) escapes[static_cast<unsigned char>(c)] = 'u';
  escapes[0x7F] = 'u';
  return escapes;
}
constexpr auto kEscapes = make_escapes();

void append_unicode_escape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

}  // namespace

std::string script_string_literal(std::string_view text) {
  std::string repaired;
  if (!is_valid_utf8(text)) {
    repaired = utf8_lossy(text);
    // `text` now views `repaired`, which lives to the end of the function.
    text = repaired;
  }
  std::string literal;
  // A lower bound: the quotes plus the unescaped text.
  literal.reserve(text.size() + 2);
  literal.push_back('"');
  std::size_t start = 0;  // first byte not yet copied
  const auto flush = [&](std::size_t end) { literal.append(text.data() + start, end - start); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      const char escape = kEscapes[byte];
      if (escape == 0) continue;
      flush(i);
      if (escape == 'u') {
        append_unicode_escape(literal, byte);
      } else {
        literal.push_back('\\');
        literal.push_back(escape);
      }
      // The escaped byte is not copied again by the next flush.
      start = i + 1;
    } else if (byte == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // U+2028 / U+2029 end a line inside a literal for engines before ES2019.
      flush(i);
      append_unicode_escape(literal, text[i + 2] == '\xA8' ? 0x2028 : 0x2029);
      // Skips the two continuation bytes that were just escaped.
      i += 2;
      start = i + 1;
    }
  }
  flush(text.size());
  literal.push_back('"');
  return literal;
}

}  // namespace pivlo
