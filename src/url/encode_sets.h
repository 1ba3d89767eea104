// Internal to the URL parser: ASCII character classes, the percent-encode sets
// as 128-bit maps, and percent-encoding of UTF-8 text into a string.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "url/url.h"

namespace pivlo::url::detail {

inline constexpr int kEof = -1;

constexpr bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}
constexpr int hex_value(int c) { return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// A set of ASCII code points as a 128-bit map.
struct AsciiSet {
  std::uint64_t low = 0;
  std::uint64_t high = 0;

  constexpr void add(unsigned c) {
    if (c < 64) {
      low |= std::uint64_t{1} << c;
    } else if (c < 128) {
      high |= std::uint64_t{1} << (c - 64);
    }
  }
  constexpr void add_range(unsigned first, unsigned last) {
    for (unsigned c = first; c <= last; ++c) add(c);
  }
  constexpr void add_chars(std::string_view chars) {
    for (char c : chars) add(static_cast<unsigned char>(c));
  }
  constexpr bool contains(unsigned c) const {
    return c < 64 ? ((low >> c) & 1) != 0 : c < 128 ? ((high >> (c - 64)) & 1) != 0 : false;
  }
};

// The percent-encode sets nest: each adds code points to the one before it.
constexpr std::array<AsciiSet, 8> make_encode_sets() {
  std::array<AsciiSet, 8> sets{};
  AsciiSet c0;
  c0.add_range(0x00, 0x1F);
  c0.add(0x7F);  // everything above U+007E is encoded; only DEL is ASCII
  sets[static_cast<int>(EncodeSet::C0Control)] = c0;

  AsciiSet fragment = c0;
  fragment.add_chars(" \"<>`");
  sets[static_cast<int>(EncodeSet::Fragment)] = fragment;

  AsciiSet query = c0;
  query.add_chars(" \"#<>");
  sets[static_cast<int>(EncodeSet::Query)] = query;

  AsciiSet special_query = query;
  special_query.add('\'');
  sets[static_cast<int>(EncodeSet::SpecialQuery)] = special_query;

  AsciiSet path = query;
  path.add_chars("?^`{}");
  sets[static_cast<int>(EncodeSet::Path)] = path;

  AsciiSet userinfo = path;
  userinfo.add_chars("/:;=@|");
  userinfo.add_range('[', '^');
  sets[static_cast<int>(EncodeSet::Userinfo)] = userinfo;

  AsciiSet component = userinfo;
  component.add_range('$', '&');
  component.add_chars("+,");
  sets[static_cast<int>(EncodeSet::Component)] = component;

  AsciiSet form = component;
  form.add_chars("!~");
  form.add_range('\'', ')');
  sets[static_cast<int>(EncodeSet::FormUrlencoded)] = form;
  return sets;
}
inline constexpr auto kEncodeSets = make_encode_sets();

constexpr const AsciiSet& encode_set(EncodeSet set) { return kEncodeSets[static_cast<int>(set)]; }

inline constexpr char kUpperHex[] = "0123456789ABCDEF";

inline void append_percent_encoded_byte(std::string& out, unsigned char b) {
  out.push_back('%');
  out.push_back(kUpperHex[b >> 4]);
  out.push_back(kUpperHex[b & 0xF]);
}

// Appends one byte of UTF-8 text, percent-encoded when `set` says so.
inline void append_encoded(std::string& out, char ch, const AsciiSet& set) {
  const auto b = static_cast<unsigned char>(ch);
  if (b >= 0x80 || set.contains(b)) {
    append_percent_encoded_byte(out, b);
  } else {
    out.push_back(ch);
  }
}

// Appends UTF-8 text, copying runs that need no encoding in one go.
inline void append_encoded(std::string& out, std::string_view text, const AsciiSet& set) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80 && !set.contains(b)) continue;
    out.append(text.data() + start, i - start);
    append_percent_encoded_byte(out, b);
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

// Valid UTF-8 for `s`, copying into `storage` only when a repair is needed.
inline std::string_view as_valid_utf8(std::string_view s, std::string& storage) {
  if (is_valid_utf8(s)) return s;
  storage.clear();
  append_repaired_utf8(storage, s);
  return storage;
}

}  // namespace pivlo::url::detail
