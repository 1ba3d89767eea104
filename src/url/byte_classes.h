// Internal to the URL parser: ASCII character tests, the table of byte classes
// (percent-encode sets, forbidden host code points, the stops of each state),
// and percent-encoding of UTF-8 text into a string.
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

// A set of ASCII code points as a 128-bit map; what the byte table is built from.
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

constexpr AsciiSet ascii_set(std::string_view chars) {
  AsciiSet s;
  s.add_chars(chars);
  return s;
}

// Every class of bytes the parser asks about is one bit of a 256-entry table, so a test is
// one load and one AND, for ASCII and non-ASCII bytes alike. Bits 0-7 are the percent-encode
// sets in EncodeSet order; every non-ASCII byte is in all of them and in no other class.
enum class ByteClass : std::uint8_t {
  ForbiddenHost = 8,
  ForbiddenDomain,
  SchemeCode,  // ASCII alphanumeric, "+", "-", "."
  // Bytes that end a run of ordinary text in a state: the state machine copies everything
  // before them at once.
  AuthorityStop,
  AuthorityStopSpecial,
  HostStop,
  HostStopSpecial,
  PathStop,
  PathStopSpecial,
  PathStopOverride,
  PathStopSpecialOverride,
  OpaquePathStop,
  QueryStop,
  Count,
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

constexpr std::array<AsciiSet, static_cast<int>(ByteClass::Count)> make_ascii_classes() {
  std::array<AsciiSet, static_cast<int>(ByteClass::Count)> classes{};
  const auto encode_sets = make_encode_sets();
  for (int i = 0; i < 8; ++i) classes[i] = encode_sets[i];
  auto at = [&](ByteClass c) -> AsciiSet& { return classes[static_cast<int>(c)]; };
  at(ByteClass::ForbiddenHost) = ascii_set(std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17));
  at(ByteClass::ForbiddenDomain) = at(ByteClass::ForbiddenHost);
  at(ByteClass::ForbiddenDomain).add_range(0x00, 0x1F);
  at(ByteClass::ForbiddenDomain).add('%');
  at(ByteClass::ForbiddenDomain).add(0x7F);
  at(ByteClass::SchemeCode).add_range('a', 'z');
  at(ByteClass::SchemeCode).add_range('A', 'Z');
  at(ByteClass::SchemeCode).add_range('0', '9');
  at(ByteClass::SchemeCode).add_chars("+-.");
  at(ByteClass::AuthorityStop) = ascii_set("@/?#");
  at(ByteClass::AuthorityStopSpecial) = ascii_set("@/?#\\");
  at(ByteClass::HostStop) = ascii_set(":[]/?#");
  at(ByteClass::HostStopSpecial) = ascii_set(":[]/?#\\");
  at(ByteClass::PathStop) = ascii_set("/?#");
  at(ByteClass::PathStopSpecial) = ascii_set("/?#\\");
  at(ByteClass::PathStopOverride) = ascii_set("/");
  at(ByteClass::PathStopSpecialOverride) = ascii_set("/\\");
  at(ByteClass::OpaquePathStop) = ascii_set("?# ");
  at(ByteClass::QueryStop) = ascii_set("#");
  return classes;
}

constexpr std::array<std::uint32_t, 256> make_byte_classes() {
  std::array<std::uint32_t, 256> table{};
  const auto classes = make_ascii_classes();
  for (unsigned b = 0; b < 128; ++b) {
    for (unsigned c = 0; c < classes.size(); ++c) {
      if (classes[c].contains(b)) table[b] |= std::uint32_t{1} << c;
    }
  }
  for (unsigned b = 128; b < 256; ++b) table[b] = 0xFF;  // in every percent-encode set
  return table;
}
inline constexpr auto kByteClasses = make_byte_classes();

// One or more classes of the table; a byte is in the set when it is in any of them.
struct ByteSet {
  std::uint32_t mask = 0;
  constexpr bool contains(unsigned char b) const { return (kByteClasses[b] & mask) != 0; }
  constexpr bool contains(char ch) const { return contains(static_cast<unsigned char>(ch)); }
};

constexpr ByteSet byte_set(ByteClass c) { return {std::uint32_t{1} << static_cast<int>(c)}; }
constexpr ByteSet encode_set(EncodeSet set) { return {std::uint32_t{1} << static_cast<int>(set)}; }
inline constexpr ByteSet kNoStops{};

inline constexpr char kUpperHex[] = "0123456789ABCDEF";

inline void append_percent_encoded_byte(std::string& out, unsigned char b) {
  out.push_back('%');
  out.push_back(kUpperHex[b >> 4]);
  out.push_back(kUpperHex[b & 0xF]);
}

// Appends one byte of UTF-8 text, percent-encoded when `set` says so.
inline void append_encoded(std::string& out, char ch, ByteSet set) {
  if (set.contains(ch)) {
    append_percent_encoded_byte(out, static_cast<unsigned char>(ch));
  } else {
    out.push_back(ch);
  }
}

// Appends input[from] and the bytes after it up to the first one in `stops` (or the end),
// percent-encoded where `set` says so, copying runs that need no encoding in one go. Returns
// the offset of that stop or the input's size.
inline std::size_t append_encoded_until(std::string& out, std::string_view input, std::size_t from,
                                        ByteSet stops, ByteSet set) {
  const std::size_t n = input.size();
  if (from >= n) return n;
  const std::uint32_t either = stops.mask | set.mask;
  std::size_t start = from;
  std::size_t i = from;
  // The first byte is taken whatever it is; it is never a stop where callers start a run.
  if (set.contains(input[i])) {
    append_percent_encoded_byte(out, static_cast<unsigned char>(input[i]));
    start = i + 1;
  }
  for (++i; i < n; ++i) {
    const std::uint32_t classes = kByteClasses[static_cast<unsigned char>(input[i])];
    if ((classes & either) == 0) continue;
    if ((classes & stops.mask) != 0) break;
    out.append(input.data() + start, i - start);
    append_percent_encoded_byte(out, static_cast<unsigned char>(input[i]));
    start = i + 1;
  }
  out.append(input.data() + start, i - start);
  return i;
}

// Appends UTF-8 text, copying runs that need no encoding in one go.
inline void append_encoded(std::string& out, std::string_view text, ByteSet set) {
  if (!text.empty()) append_encoded_until(out, text, 0, kNoStops, set);
}

// Valid UTF-8 for `s`, copying into `storage` only when a repair is needed.
inline std::string_view as_valid_utf8(std::string_view s, std::string& storage) {
  if (is_valid_utf8(s)) return s;
  storage.clear();
  append_repaired_utf8(storage, s);
  return storage;
}

}  // namespace pivlo::url::detail
