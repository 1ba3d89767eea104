// WHATWG URL parser, host parser and serialisers.
//
// The parser works on UTF-8 bytes rather than decoded code points: every
// percent-encode set contains all non-ASCII code points, so encoding a code
// point and encoding each of its UTF-8 bytes give the same text, and every
// delimiter the state machine looks at is ASCII. Input that is not valid
// UTF-8 is first repaired with U+FFFD, as a string conversion at the API
// boundary would do.
#include "url/url.h"
#include "base/utf8.h"

#include <unicode/uidna.h>

#include <array>
#include <cstddef>
#include <string>

namespace pivlo::url {
namespace {

// at() returns this code point before the start and past the end of the input. States can
// therefore treat the end of input like any other code point.
constexpr int kEof = -1;

// These checks take int so that kEof fails all of them. The expression `c | 0x20` maps upper-case
// letters onto lower-case ones; -1 stays -1.
constexpr bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}
// The result is meaningful only for a hex digit, so every caller checks first.
constexpr int hex_value(int c) { return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// A set of ASCII code points as a 128-bit map.
struct AsciiSet {
  // low holds code points 0 to 63, and high holds 64 to 127. Code points of 128 and above are
  // never stored, and contains is false for them.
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
  // Each set is stored at the index of its EncodeSet value.
  std::array<AsciiSet, 8> sets{};
  AsciiSet c0;
  c0.add_range(0x00, 0x1F);
  c0.add(0x7F);  // everything above U+007E is encoded; only DEL is ASCII
  sets[static_cast<int>(EncodeSet::C0Control)] = c0;

  AsciiSet fragment = c0;
  fragment.add_chars(" \"<>`");
  sets[static_cast<int>(EncodeSet::Fragment)] = fragment;

  // The query set is built from the C0 control set, not from the fragment set, so '`' is encoded
  // in fragments but not in queries.
  AsciiSet query = c0;
  query.add_chars(" \"#<>");
  sets[static_cast<int>(EncodeSet::Query)] = query;

  AsciiSet special_query = query;
  special_query.add('\'');
  sets[static_cast<int>(EncodeSet::SpecialQuery)] = special_query;

  // The path set is the query set plus these characters. It does not include the '\'' that
  // SpecialQuery adds.
  AsciiSet path = query;
  path.add_chars("?^`{}");
  sets[static_cast<int>(EncodeSet::Path)] = path;

  AsciiSet userinfo = path;
  userinfo.add_chars("/:;=@|");
  // This range covers '[', '\\', ']' and '^'.
  userinfo.add_range('[', '^');
  sets[static_cast<int>(EncodeSet::Userinfo)] = userinfo;

  AsciiSet component = userinfo;
  // This range covers '$', '%' and '&'. '%' is encoded only from the component set onwards.
  component.add_range('$', '&');
  component.add_chars("+,");
  sets[static_cast<int>(EncodeSet::Component)] = component;

  AsciiSet form = component;
  form.add_chars("!~");
  // This range covers '\'', '(' and ')'.
  form.add_range('\'', ')');
  sets[static_cast<int>(EncodeSet::FormUrlencoded)] = form;
  return sets;
}
constexpr auto kEncodeSets = make_encode_sets();

constexpr const AsciiSet& encode_set(EncodeSet set) { return kEncodeSets[static_cast<int>(set)]; }

constexpr AsciiSet make_forbidden_host() {
  AsciiSet s;
  // The explicit length of 17 includes the leading NUL, which a plain string literal would treat
  // as its end.
  s.add_chars(std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17));
  return s;
}
constexpr AsciiSet kForbiddenHost = make_forbidden_host();

// The domain set is the host set plus every C0 control, '%' and DEL.
constexpr AsciiSet make_forbidden_domain() {
  AsciiSet s = kForbiddenHost;
  s.add_range(0x00, 0x1F);
  s.add('%');
  s.add(0x7F);
  return s;
}
constexpr AsciiSet kForbiddenDomain = make_forbidden_domain();

constexpr AsciiSet make_stops(std::string_view chars) {
  AsciiSet s;
  s.add_chars(chars);
  return s;
}
// Code points that end a run of ordinary text in a state; the state machine
// copies everything before them at once.
constexpr AsciiSet kAuthorityStops = make_stops("@/?#");
constexpr AsciiSet kAuthorityStopsSpecial = make_stops("@/?#\\");
constexpr AsciiSet kHostStops = make_stops(":[]/?#");
constexpr AsciiSet kHostStopsSpecial = make_stops(":[]/?#\\");
constexpr AsciiSet kPathStops = make_stops("/?#");
constexpr AsciiSet kPathStopsSpecial = make_stops("/?#\\");
// Under a state override, '?' and '#' are path text, so only slashes end a path run.
constexpr AsciiSet kPathStopsOverride = make_stops("/");
constexpr AsciiSet kPathStopsSpecialOverride = make_stops("/\\");
// A space ends a run so that opaque_path can check what follows each space.
constexpr AsciiSet kOpaquePathStops = make_stops("?# ");
constexpr AsciiSet kQueryStops = make_stops("#");
// With no stops, the fragment and an overridden query take everything up to the end in one run.
constexpr AsciiSet kNoStops{};

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Takes its digits from kUpperHex, so encoding is always upper case, for example "%2F".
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
    // Bytes at or above 0x80 are always encoded, one escape per UTF-8 byte. For example, "é"
    // becomes "%C3%A9".
    if (b < 0x80 && !set.contains(b)) continue;
    out.append(text.data() + start, i - start);
    append_percent_encoded_byte(out, b);
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

// Valid UTF-8 for `s`, copying into `storage` only when a repair is needed.
std::string_view as_valid_utf8(std::string_view s, std::string& storage) {
  // Valid input is returned without a copy. The view returned may point into storage, so storage
  // must outlive it.
  if (is_valid_utf8(s)) return s;
  storage.clear();
  append_repaired_utf8(storage, s);
  return storage;
}

// This matches space and every C0 control. The unsigned cast keeps bytes at or above 0x80 from
// being trimmed.
inline bool is_c0_or_space(char ch) { return static_cast<unsigned char>(ch) <= 0x20; }
inline bool is_tab_or_newline(char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; }

// Byte classes that make the input need more than a view: one table lookup
// per byte instead of three comparisons.
constexpr std::uint8_t kTabOrNewline = 1;
constexpr std::uint8_t kNonAscii = 2;
constexpr std::array<std::uint8_t, 256> make_input_byte_classes() {
  std::array<std::uint8_t, 256> classes{};
  classes['\t'] = classes['\n'] = classes['\r'] = kTabOrNewline;
  // Every byte from 0x80 to 0xFF is marked, so one OR per byte shows whether a UTF-8 check is
  // needed.
  for (int b = 0x80; b < 0x100; ++b) classes[b] = kNonAscii;
  return classes;
}
constexpr auto kInputByteClass = make_input_byte_classes();

// The parser's input: optionally trimmed of leading and trailing C0 controls
// and spaces, without tabs and newlines, valid UTF-8. Copies only when needed.
std::string_view prepare_input(std::string_view input, bool trim, std::string& storage) {
  // Only a parse without a state override trims, because basic_parse passes !state_override.
  if (trim) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  }
  unsigned seen = 0;
  for (char ch : input) seen |= kInputByteClass[static_cast<unsigned char>(ch)];
  const bool has_tab_or_newline = (seen & kTabOrNewline) != 0;
  const bool has_non_ascii = (seen & kNonAscii) != 0;
  // The common case needs no copy: no tabs or newlines, and either plain ASCII or already valid
  // UTF-8.
  if (!has_tab_or_newline && (!has_non_ascii || is_valid_utf8(input))) return input;
  std::string stripped;
  stripped.reserve(input.size());
  for (char ch : input) {
    if (!is_tab_or_newline(ch)) stripped.push_back(ch);
  }
  storage.clear();
  // Tabs and newlines are removed before repairing, so a tab inside a broken sequence does not
  // change how it is repaired.
  append_repaired_utf8(storage, stripped);
  return storage;
}

// Only s is case-folded, so prefix must already be lower case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(s[i]) != prefix[i]) return false;
  }
  return true;
}

bool equals_ci(std::string_view s, std::string_view lower) {
  return s.size() == lower.size() && starts_with_ci(s, lower);
}

// ---- Path helpers ----

bool is_windows_drive_letter(std::string_view s) {
  // "C|" counts as a drive letter here, but only "C:" counts as normalized.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  // "c:/x" and "c:" start with a drive letter, while "c:x" does not.
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Case folding lets "%2E" match as well as "%2e".
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ci(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ci(s, ".%2e") || equals_ci(s, "%2e.") || equals_ci(s, "%2e%2e");
}

void shorten_path(Url& url) {
  auto& path = url.path_segments;
  if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
    return;
  }
  // Shortening an empty path does nothing.
  if (!path.empty()) path.pop_back();
}

// ---- IPv4 ----

struct Ipv4Number {
  // value is capped at kIpv4Saturated, so it never goes above 2^32 + 1.
  std::uint64_t value;  // saturated: anything above 2^32 reads as 2^32 + 1
};

// This cap is above every accepted part and keeps the arithmetic far from overflowing.
constexpr std::uint64_t kIpv4Saturated = (std::uint64_t{1} << 32) + 1;

// A "0x" prefix means hexadecimal and a leading '0' means octal. A bare prefix is 0, and a digit
// outside the radix fails.
std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return Ipv4Number{0};
  std::uint64_t value = 0;
  for (char ch : input) {
    int digit;
    if (radix == 16) {
      if (!is_ascii_hex_digit(ch)) return std::nullopt;
      digit = hex_value(ch);
    } else {
      if (!is_ascii_digit(ch) || ch - '0' >= radix) return std::nullopt;
      digit = ch - '0';
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kIpv4Saturated) value = kIpv4Saturated;
  }
  return Ipv4Number{value};
}

// Whether the host parser must treat `domain` as an IPv4 address.
bool ends_in_a_number(std::string_view domain) {
  std::string_view last = domain;
  if (!last.empty() && last.back() == '.') {
    if (last.size() == 1) return false;  // the single empty part
    last.remove_suffix(1);
  }
  const auto dot = last.rfind('.');
  if (dot != std::string_view::npos) last.remove_prefix(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char ch : last) all_digits &= is_ascii_digit(ch);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  // A single trailing dot is ignored.
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const auto dot = input.find('.', start);
    const auto part = input.substr(start, dot == std::string_view::npos ? input.npos : dot - start);
    // More than four parts fail.
    if (count == 4) return std::nullopt;
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = number->value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // The last part must fit in the bytes left: 2^(8 * (5 - count)).
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = last;
  // Earlier parts take the high bytes in order.
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// Writes dotted decimal, most significant byte first.
std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

// ---- IPv6 ----

using Ipv6Address = std::array<std::uint16_t, 8>;

// This takes the address without brackets. It handles "::" compression, groups of up to four hex
// digits and a trailing embedded IPv4 address. Anything else fails.
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int {
    return i < n ? static_cast<unsigned char>(input[i]) : kEof;
  };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The leading "::" counts as one piece, and compress records where the zeros go.
    compress = ++piece_index;
  }
  while (at(p) != kEof) {
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex_digit(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      // An embedded IPv4 address needs two free pieces.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        // Two decimal numbers make up each 16-bit piece.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // The pieces after compress move to the end of the array, and the gap stays zero.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

// The longest run of at least two zero pieces, or the first such run when lengths tie, is written
// as "::". Pieces are lower-case hex without leading zeros.
std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1;
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kLowerHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out.push_back(kLowerHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- Domains ----

// UTS 46 processors, opened once; ICU documents them as safe to share between threads.
const UIDNA* uts46(bool be_strict) {
  // Each processor is built once, on first use. A null result makes domain_to_ascii fail.
  static const UIDNA* const lenient = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                               UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                           &status);
  }();
  static const UIDNA* const strict = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                               UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                           &status);
  }();
  return be_strict ? strict : lenient;
}

// ICU always checks hyphens and DNS lengths; outside strict mode URLs allow
// both (CheckHyphens and VerifyDnsLength are off), so those reports are dropped.
constexpr std::uint32_t kLenientIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Every domain goes through the same steps here: percent-decoding, UTF-8 repair, lenient UTS 46,
// the forbidden-domain check and IPv4 detection.
std::optional<std::string> host_from_domain(std::string_view input) {
  std::string decoded_storage;
  std::string_view decoded = input;
  if (input.find('%') != std::string_view::npos) {
    decoded_storage = percent_decode(input);
    decoded = decoded_storage;
  }
  std::string repaired;
  const std::string_view domain = as_valid_utf8(decoded, repaired);
  auto ascii_domain = domain_to_ascii(domain, false);
  if (!ascii_domain) return std::nullopt;
  for (char ch : *ascii_domain) {
    // The check is on ICU's ASCII output, so a decoded "%2F" is caught.
    if (kForbiddenDomain.contains(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  if (ends_in_a_number(*ascii_domain)) {
    const auto ipv4 = parse_ipv4(*ascii_domain);
    if (!ipv4) return std::nullopt;
    return serialize_ipv4(*ipv4);
  }
  return ascii_domain;
}

// A forbidden byte fails the host. Other bytes are kept, and C0 controls, DEL and non-ASCII bytes
// are percent-encoded.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char ch : input) {
    if (kForbiddenHost.contains(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  std::string out;
  out.reserve(input.size());
  append_encoded(out, input, encode_set(EncodeSet::C0Control));
  return out;
}

// ---- The state machine ----

enum class Outcome : std::uint8_t { Success, Failure };

// One object per basic_parse call. It walks input_ with pointer_ and writes url_ in place, and
// buffer_ carries text from one state to the next. A state moves back by one to have the same code
// point read again in a new state.
class Parser {
 public:
  // With a state override, parsing starts in that state on an existing record. Otherwise it starts
  // at SchemeStart on a fresh one.
  Parser(std::string_view input, const Url* base, Url& url,
         std::optional<ParseState> state_override)
      : input_(input),
        base_(base),
        url_(url),
        override_(state_override),
        state_(state_override.value_or(ParseState::SchemeStart)) {}

  Outcome run();

 private:
  // pointer_ can be -1 after a restart or a step back, so a negative index reads as kEof as well.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : kEof;
  }
  // Returns the text after the current code point, or an empty view at or past the end.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? input_.substr(next) : std::string_view{};
  }
  std::string_view from_pointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here < input_.size() ? input_.substr(here) : std::string_view{};
  }
  // Cached from the scheme, so the states can check it often without comparing strings.
  bool special() const { return is_special_; }
  // The code point at the pointer and the text after it up to the next stop
  // (or the end); moves the pointer to the run's last code point. Saves a
  // trip round the state machine for each ordinary code point.
  std::string_view take_run(const AsciiSet& stops) {
    // The run includes the current code point even if it is a stop. The pointer ends on the run's
    // last byte, and the loop's increment then lands on the stop. For example, at 'a' in "abc/d"
    // with kPathStops, the run is "abc" and the pointer rests on 'c'.
    const auto start = static_cast<std::size_t>(pointer_);
    std::size_t end = start + 1;
    while (end < input_.size() && !stops.contains(static_cast<unsigned char>(input_[end]))) ++end;
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
    return input_.substr(start, end - start);
  }
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    // is_special_ has to follow every change of scheme, so the scheme is only changed through this
    // function.
    is_special_ = is_special_scheme(url_.scheme);
  }
  bool is_delimiter_for_host(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }
  // The path, query and fragment are left to the caller.
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  std::optional<Outcome> scheme_start(int c);
  std::optional<Outcome> scheme(int c);
  std::optional<Outcome> no_scheme(int c);
  std::optional<Outcome> authority(int c);
  std::optional<Outcome> host(int c);
  std::optional<Outcome> port(int c);
  void file(int c);
  std::optional<Outcome> file_host(int c);
  std::optional<Outcome> path_start(int c);
  void path(int c);
  void opaque_path(int c);
  void query(int c);

  std::string_view input_;
  const Url* base_;
  Url& url_;
  std::optional<ParseState> override_;
  ParseState state_;
  // Set again in run() from the record's scheme, because an override starts from an existing
  // scheme.
  bool is_special_ = false;
  std::ptrdiff_t pointer_ = 0;
  // The scheme, authority, host, port, file host and path states take turns with buffer_. Each one
  // clears it before moving on.
  std::string buffer_;
  // Set by the first '@'. A later '@' makes the earlier one part of the credentials.
  bool at_sign_seen_ = false;
  // While inside brackets, ':' is part of an IPv6 host and does not start a port.
  bool inside_brackets_ = false;
  // Only the first ':' of the userinfo separates the username from the password.
  bool password_token_seen_ = false;
};

Outcome Parser::run() {
  is_special_ = is_special_scheme(url_.scheme);
  const auto end = static_cast<std::ptrdiff_t>(input_.size());
  // The last pass reads kEof with pointer_ equal to end, so every state sees the end of input. A
  // step back at the end sets pointer_ to end - 1 and repeats the end-of-input pass.
  for (;; ++pointer_) {
    const int c = at(pointer_);
    std::optional<Outcome> done;
    switch (state_) {
      case ParseState::SchemeStart:
        done = scheme_start(c);
        break;
      case ParseState::Scheme:
        done = scheme(c);
        break;
      case ParseState::NoScheme:
        done = no_scheme(c);
        break;
      case ParseState::SpecialRelativeOrAuthority:
        // After a special scheme that matches the base's, "//" starts an authority and both
        // slashes are skipped. Anything else is resolved against the base.
        if (c == '/' && remaining().starts_with('/')) {
          state_ = ParseState::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = ParseState::Relative;
          --pointer_;
        }
        break;
      case ParseState::PathOrAuthority:
        if (c == '/') {
          state_ = ParseState::Authority;
        } else {
          state_ = ParseState::Path;
          --pointer_;
        }
        break;
      case ParseState::Relative:
        // Reached with a base only, unless a caller overrides the state.
        if (base_ == nullptr || base_->has_opaque_path) return Outcome::Failure;
        // A relative reference takes the base's scheme, and its special flag comes with it.
        set_scheme(base_->scheme);
        if (c == '/' || (special() && c == '\\')) {
          state_ = ParseState::RelativeSlash;
        } else {
          copy_authority_from_base();
          url_.path_segments = base_->path_segments;
          url_.query = base_->query;
          // "?x" keeps the base's path and replaces its query. "#x" keeps the path and query.
          if (c == '?') {
            url_.query = "";
            state_ = ParseState::Query;
          } else if (c == '#') {
            url_.fragment = "";
            state_ = ParseState::Fragment;
          } else if (c != kEof) {
            // Any other code point starts a relative path. The base's last segment is dropped
            // first, so "b" against "/a/c" gives "/a/b".
            url_.query.reset();
            shorten_path(url_);
            state_ = ParseState::Path;
            --pointer_;
          }
        }
        break;
      case ParseState::RelativeSlash:
        // This state uses the base's authority, so it fails without a base, even when reached by
        // an override.
        if (base_ == nullptr) return Outcome::Failure;
        if (special() && (c == '/' || c == '\\')) {
          state_ = ParseState::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = ParseState::Authority;
        } else {
          copy_authority_from_base();
          state_ = ParseState::Path;
          --pointer_;
        }
        break;
      case ParseState::SpecialAuthoritySlashes:
        state_ = ParseState::SpecialAuthorityIgnoreSlashes;
        // "//" is skipped as a whole. Otherwise the code point is read again, and the next state
        // skips whatever slashes follow.
        if (c == '/' && remaining().starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;
      case ParseState::SpecialAuthorityIgnoreSlashes:
        // Any number of '/' and '\\' are skipped, so "http:\\\\\\x" reaches the authority at 'x'.
        if (c != '/' && c != '\\') {
          state_ = ParseState::Authority;
          --pointer_;
        }
        break;
      case ParseState::Authority:
        done = authority(c);
        break;
      case ParseState::Host:
      case ParseState::Hostname:
        done = host(c);
        break;
      case ParseState::Port:
        done = port(c);
        break;
      case ParseState::File:
        file(c);
        break;
      case ParseState::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = ParseState::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            // "/x" against a file base keeps the base's host. It also keeps the base's drive
            // letter, unless the input brings its own.
            if (!starts_with_windows_drive_letter(from_pointer()) &&
                !base_->path_segments.empty() &&
                is_normalized_windows_drive_letter(base_->path_segments[0])) {
              url_.path_segments.push_back(base_->path_segments[0]);
            }
          }
          state_ = ParseState::Path;
          --pointer_;
        }
        break;
      case ParseState::FileHost:
        done = file_host(c);
        break;
      case ParseState::PathStart:
        done = path_start(c);
        break;
      case ParseState::Path:
        path(c);
        break;
      case ParseState::OpaquePath:
        opaque_path(c);
        break;
      case ParseState::Query:
        query(c);
        break;
      case ParseState::Fragment:
        if (c != kEof) {
          // The fragment is created on first use, so set_hash's empty string and a bare "#" both
          // give an empty fragment.
          if (!url_.fragment) url_.fragment.emplace();
          append_encoded(*url_.fragment, take_run(kNoStops), encode_set(EncodeSet::Fragment));
        }
        break;
    }
    // A state that returns an outcome ends the parse at once. That is how overrides stop after the
    // part they set.
    if (done) return *done;
    if (pointer_ >= end) return Outcome::Success;
  }
}

std::optional<Outcome> Parser::scheme_start(int c) {
  if (is_ascii_alpha(c)) {
    // Scheme letters are lower-cased as they are collected, so "HTTP:" gives "http".
    buffer_.push_back(ascii_lower(static_cast<char>(c)));
    state_ = ParseState::Scheme;
  } else if (!override_) {
    state_ = ParseState::NoScheme;
    // With no letter at the start, there is no scheme, and the same code point is read again as a
    // relative reference.
    --pointer_;
  } else {
    return Outcome::Failure;
  }
  return std::nullopt;
}

std::optional<Outcome> Parser::scheme(int c) {
  if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
    buffer_.push_back(ascii_lower(static_cast<char>(c)));
    return std::nullopt;
  }
  if (c == ':') {
    if (override_) {
      const bool buffer_special = is_special_scheme(buffer_);
      // A scheme setter that would switch between special and non-special, or that would give a
      // file scheme to a record with credentials or a port, is ignored. It still reports success.
      if (special() != buffer_special) return Outcome::Success;
      if ((url_.includes_credentials() || url_.port) && buffer_ == "file") {
        return Outcome::Success;
      }
      // A file URL with an empty host keeps its scheme.
      if (url_.scheme == "file" && url_.host && url_.host->empty()) return Outcome::Success;
    }
    set_scheme(std::move(buffer_));
    buffer_.clear();
    if (override_) {
      // A port that is the new scheme's default is dropped. For example, port 443 goes away when
      // the scheme becomes "https".
      if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
      return Outcome::Success;
    }
    if (url_.scheme == "file") {
      state_ = ParseState::File;
    } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
      state_ = ParseState::SpecialRelativeOrAuthority;
    } else if (special()) {
      state_ = ParseState::SpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      state_ = ParseState::PathOrAuthority;
      // The '/' that was looked at is skipped here, so PathOrAuthority reads the second '/'.
      ++pointer_;
    } else {
      // A non-special scheme not followed by '/' has an opaque path, as in "mailto:x". It starts
      // as a single empty segment.
      url_.has_opaque_path = true;
      url_.path_segments.assign(1, std::string{});
      state_ = ParseState::OpaquePath;
    }
    return std::nullopt;
  }
  if (!override_) {
    buffer_.clear();
    state_ = ParseState::NoScheme;
    // Without a ':', the text was not a scheme. Parsing restarts from the first code point,
    // because the loop's increment moves -1 to 0.
    pointer_ = -1;
    return std::nullopt;
  }
  return Outcome::Failure;
}

std::optional<Outcome> Parser::no_scheme(int c) {
  // Without a scheme, a base is required. A base with an opaque path only accepts a reference that
  // is a fragment alone.
  if (base_ == nullptr || (base_->has_opaque_path && c != '#')) return Outcome::Failure;
  if (base_->has_opaque_path) {
    set_scheme(base_->scheme);
    url_.has_opaque_path = true;
    url_.path_segments = base_->path_segments;
    url_.query = base_->query;
    url_.fragment = "";
    state_ = ParseState::Fragment;
  } else {
    // The same code point is read again in the relative or file state, depending on the base's
    // scheme.
    state_ = base_->scheme != "file" ? ParseState::Relative : ParseState::File;
    --pointer_;
  }
  return std::nullopt;
}

std::optional<Outcome> Parser::authority(int c) {
  if (c == '@') {
    // For example, in "a@b@c" the first '@' gives the username "a". The second turns buffer_ "b"
    // into "%40b", so the username becomes "a%40b" and the host is "c".
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    const AsciiSet& set = encode_set(EncodeSet::Userinfo);
    for (char ch : buffer_) {
      // Every later ':' goes into the password and is encoded, because ':' is in the userinfo set.
      if (ch == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      // Each '@' appends to what earlier '@'s wrote, so the credentials build up across several
      // '@'.
      append_encoded(password_token_seen_ ? url_.password : url_.username, ch, set);
    }
    buffer_.clear();
  } else if (is_delimiter_for_host(c)) {
    if (at_sign_seen_ && buffer_.empty()) return Outcome::Failure;
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = ParseState::Host;
  } else {
    // Only the text after the last '@' is reparsed, because each '@' empties buffer_.
    buffer_ += take_run(special() ? kAuthorityStopsSpecial : kAuthorityStops);
  }
  return std::nullopt;
}

std::optional<Outcome> Parser::host(int c) {
  // File URLs take their host from the file host state, so a host setter is redirected there.
  if (override_ && url_.scheme == "file") {
    --pointer_;
    state_ = ParseState::FileHost;
  } else if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return Outcome::Failure;
    // The hostname setter does not accept a port.
    if (override_ == ParseState::Hostname) return Outcome::Failure;
    // Non-special schemes get opaque hosts.
    auto parsed = parse_host(buffer_, !special());
    if (!parsed) return Outcome::Failure;
    url_.host = std::move(parsed);
    buffer_.clear();
    state_ = ParseState::Port;
  } else if (is_delimiter_for_host(c)) {
    --pointer_;
    if (special() && buffer_.empty()) return Outcome::Failure;
    // A host setter cannot clear the host while credentials or a port remain.
    if (override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) {
      return Outcome::Failure;
    }
    auto parsed = parse_host(buffer_, !special());
    if (!parsed) return Outcome::Failure;
    url_.host = std::move(parsed);
    buffer_.clear();
    state_ = ParseState::PathStart;
    // A host setter stops after the host, even though the input may go on.
    if (override_) return Outcome::Success;
  } else {
    if (c == '[') {
      inside_brackets_ = true;
      buffer_.push_back('[');
    } else if (c == ']') {
      inside_brackets_ = false;
      buffer_.push_back(']');
    } else {
      // The stops end a host run before any character that ends the host, starts a port or toggles
      // the brackets.
      buffer_ += take_run(special() ? kHostStopsSpecial : kHostStops);
    }
  }
  return std::nullopt;
}

std::optional<Outcome> Parser::port(int c) {
  if (is_ascii_digit(c)) {
    buffer_.push_back(static_cast<char>(c));
    return std::nullopt;
  }
  // When overriding, any non-digit ends the port, so the port setter with "8080abc" sets 8080.
  if (is_delimiter_for_host(c) || override_) {
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (char digit : buffer_) {
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
        // The check runs after each digit, so value never goes above 655359 and cannot overflow.
        if (value > 65535) return Outcome::Failure;
      }
      const auto port = static_cast<std::uint16_t>(value);
      if (default_port(url_.scheme) == port) {
        url_.port.reset();
      } else {
        url_.port = port;
      }
      buffer_.clear();
      if (override_) return Outcome::Success;
    }
    // A port setter value that starts with a non-digit fails and leaves the port unchanged.
    if (override_) return Outcome::Failure;
    state_ = ParseState::PathStart;
    --pointer_;
    return std::nullopt;
  }
  return Outcome::Failure;
}

void Parser::file(int c) {
  set_scheme("file");
  // A file URL always has a host, empty unless one is set later.
  url_.host = "";
  if (c == '/' || c == '\\') {
    state_ = ParseState::FileSlash;
  } else if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    url_.path_segments = base_->path_segments;
    url_.query = base_->query;
    if (c == '?') {
      url_.query = "";
      state_ = ParseState::Query;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = ParseState::Fragment;
    } else if (c != kEof) {
      url_.query.reset();
      // A relative path that starts with a drive letter replaces the base's whole path instead of
      // extending it.
      if (!starts_with_windows_drive_letter(from_pointer())) {
        shorten_path(url_);
      } else {
        url_.path_segments.clear();
      }
      state_ = ParseState::Path;
      --pointer_;
    }
  } else {
    state_ = ParseState::Path;
    --pointer_;
  }
}

std::optional<Outcome> Parser::file_host(int c) {
  if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
    --pointer_;
    if (!override_ && is_windows_drive_letter(buffer_)) {
      // The drive letter stays in the buffer and becomes the first path segment.
      state_ = ParseState::Path;
    } else if (buffer_.empty()) {
      url_.host = "";
      if (override_) return Outcome::Success;
      state_ = ParseState::PathStart;
    } else {
      auto parsed = parse_host(buffer_, !special());
      if (!parsed) return Outcome::Failure;
      // "localhost" serialises as an empty file host.
      if (*parsed == "localhost") parsed->clear();
      url_.host = std::move(parsed);
      if (override_) return Outcome::Success;
      buffer_.clear();
      state_ = ParseState::PathStart;
    }
  } else {
    // Code points are collected one at a time and parse_host decodes them later.
    buffer_.push_back(static_cast<char>(c));
  }
  return std::nullopt;
}

std::optional<Outcome> Parser::path_start(int c) {
  if (special()) {
    state_ = ParseState::Path;
    // In a special URL, the slash that opens the path is taken here, so the path state never sees
    // it.
    if (c != '/' && c != '\\') --pointer_;
  } else if (!override_ && c == '?') {
    url_.query = "";
    state_ = ParseState::Query;
  } else if (!override_ && c == '#') {
    url_.fragment = "";
    state_ = ParseState::Fragment;
  } else if (c != kEof) {
    state_ = ParseState::Path;
    // A slash is taken here as well. Any other code point is read again as the start of the first
    // segment.
    if (c != '/') --pointer_;
  } else if (override_ && !url_.host) {
    // A pathname setter on a URL with no host and an empty value leaves one empty segment.
    url_.path_segments.emplace_back();
  }
  return std::nullopt;
}

void Parser::path(int c) {
  const bool slash = c == '/' || (special() && c == '\\');
  if (c == kEof || slash || (!override_ && (c == '?' || c == '#'))) {
    // A ".." that ends the path adds an empty segment, so "/a/.." serialises as "/". Followed by a
    // slash, as in "/a/../b", it only drops "a", giving "/b".
    if (is_double_dot_segment(buffer_)) {
      shorten_path(url_);
      if (!slash) url_.path_segments.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path_segments.emplace_back();
    } else {
      // Only the first segment of a file path is normalised, so "C|" becomes "C:".
      if (url_.scheme == "file" && url_.path_segments.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      // buffer_ is moved from here, and the clear() below makes it empty again before the next
      // segment is collected.
      url_.path_segments.push_back(std::move(buffer_));
    }
    buffer_.clear();
    if (c == '?') {
      url_.query = "";
      state_ = ParseState::Query;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = ParseState::Fragment;
    }
  } else {
    // An override path run never stops at '?' or '#', because those belong to the path.
    const AsciiSet& stops = override_ ? (special() ? kPathStopsSpecialOverride : kPathStopsOverride)
                                      : (special() ? kPathStopsSpecial : kPathStops);
    // Each run is encoded into buffer_ before the segment is finished, so the dot-segment checks
    // see "%2e" forms after encoding.
    append_encoded(buffer_, take_run(stops), encode_set(EncodeSet::Path));
  }
}

void Parser::opaque_path(int c) {
  // A state override may start here on a record without an opaque path yet.
  if (!url_.has_opaque_path || url_.path_segments.size() != 1) {
    url_.has_opaque_path = true;
    url_.path_segments.resize(1);
  }
  if (c == '?') {
    url_.query = "";
    state_ = ParseState::Query;
  } else if (c == '#') {
    url_.fragment = "";
    state_ = ParseState::Fragment;
  } else if (c == ' ') {
    // A space right before the query or fragment is encoded so that removing
    // those later cannot leave a trailing space in the path.
    const auto rest = remaining();
    if (rest.starts_with('?') || rest.starts_with('#')) {
      url_.path_segments[0] += "%20";
    } else {
      url_.path_segments[0].push_back(' ');
    }
  } else if (c != kEof) {
    // Only controls, DEL and non-ASCII bytes are encoded in an opaque path.
    append_encoded(url_.path_segments[0], take_run(kOpaquePathStops),
                   encode_set(EncodeSet::C0Control));
  }
}

// Every query is UTF-8 here, so each run is encoded straight into the query
// instead of being collected in the buffer first.
void Parser::query(int c) {
  // The query is created on first use, so a lone '?' gives an empty query, serialised as "?".
  if (!url_.query) url_.query.emplace();
  if (!override_ && c == '#') {
    url_.fragment = "";
    state_ = ParseState::Fragment;
  } else if (c != kEof) {
    // The special query set also encodes '\''. Under an override, '#' is query text.
    append_encoded(*url_.query, take_run(override_ ? kNoStops : kQueryStops),
                   encode_set(special() ? EncodeSet::SpecialQuery : EncodeSet::Query));
  }
}

std::string path_serialization(const Url& url) {
  // An opaque path is its single segment as written. Any other path puts a '/' before each
  // segment, and no segments give "".
  if (url.has_opaque_path) return url.path_segments.empty() ? std::string{} : url.path_segments[0];
  std::size_t size = 0;
  for (const auto& segment : url.path_segments) size += segment.size() + 1;
  std::string out;
  out.reserve(size);
  for (const auto& segment : url.path_segments) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

}  // namespace

// ---- Public functions ----

bool is_special_scheme(std::string_view scheme) {
  // Switching on the length first keeps most comparisons to one candidate.
  switch (scheme.size()) {
    case 2:
      return scheme == "ws";
    case 3:
      return scheme == "ftp" || scheme == "wss";
    case 4:
      return scheme == "http" || scheme == "file";
    case 5:
      return scheme == "https";
    default:
      return false;
  }
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  // Only these four schemes have a default port: "http" and "ws" use 80, "https" and "wss" use
  // 443, and "ftp" uses 21. "file" has none, so any other scheme gets nullopt.
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool in_encode_set(std::uint32_t code_point, EncodeSet set) {
  // contains is false above 127, but such code points have already returned true.
  return code_point > 0x7E || encode_set(set).contains(code_point);
}

std::string percent_encode(std::string_view utf8, EncodeSet set, bool space_as_plus) {
  std::string repaired;
  const std::string_view text = as_valid_utf8(utf8, repaired);
  // Encoding runs byte by byte because a space may have to become '+'.
  const AsciiSet& chosen = encode_set(set);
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
    // The two hex digits must be inside the input. A '%' in the last two places is copied as it
    // is.
    if (i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out.append(input.data() + start, i - start);
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
      start = i + 1;
    }
  }
  out.append(input.data() + start, input.size() - start);
  return out;
}

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  bool ascii = true;
  for (char ch : domain) ascii &= static_cast<unsigned char>(ch) < 0x80;
  // Lenient ASCII domains skip ICU entirely.
  if (ascii && !be_strict) {
    // ASCII domains are only lower-cased; labels that look like Punycode are
    // kept as written rather than checked.
    std::string out(domain);
    for (char& ch : out) ch = ascii_lower(ch);
    if (out.empty()) return std::nullopt;
    return out;
  }
  const UIDNA* processor = uts46(be_strict);
  if (processor == nullptr) return std::nullopt;
  std::string repaired;
  const std::string_view text = as_valid_utf8(domain, repaired);
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
  // ICU reports the length it needs when this buffer is too small.
  std::string out(text.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(processor, text.data(), static_cast<int32_t>(text.size()),
                               out.data(), static_cast<int32_t>(out.size()), &info, &status);
    // The second attempt uses the exact size. A second overflow falls out of the loop as a
    // failure.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    std::uint32_t errors = info.errors;
    if (!be_strict) errors &= ~kLenientIgnoredErrors;
    if (errors != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    if (out.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // Input like "[::1" with no closing bracket fails.
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return std::nullopt;
  // Domains and IPv4 addresses go to host_from_domain. Empty special hosts fail.
  return host_from_domain(input);
}

// Without an override, the record is reset and the input trimmed. With one, the existing record is
// edited as it stands and the input is used untrimmed. A failure partway through can leave the
// record partly changed.
bool basic_parse(std::string_view input, const Url* base, Url& url,
                 std::optional<ParseState> state_override) {
  if (!state_override) url = Url{};
  std::string storage;
  // storage holds any copy that prepare_input needs, and the view into it is used only during this
  // call.
  const std::string_view prepared = prepare_input(input, !state_override, storage);
  Parser parser(prepared, base, url, state_override);
  return parser.run() == Outcome::Success;
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  Url url;
  // Parsing into a local record means a failure never yields a partly filled URL.
  if (!basic_parse(input, base, url)) return std::nullopt;
  return url;
}

std::optional<Url> parse(std::string_view input, std::string_view base) {
  // An invalid base makes the whole parse fail, even when the input is absolute.
  const auto parsed_base = parse(base);
  if (!parsed_base) return std::nullopt;
  return parse(input, &*parsed_base);
}

// ---- Url: facts and serialisations ----

bool Url::is_special() const { return is_special_scheme(scheme); }

bool Url::includes_credentials() const { return !username.empty() || !password.empty(); }

bool Url::cannot_have_username_password_port() const {
  // URLs with no host, an empty host or the file scheme cannot take credentials or a port.
  return !host || host->empty() || scheme == "file";
}

std::string Url::href(bool exclude_fragment) const {
  // The 16 extra bytes cover the separators and up to five port digits.
  std::size_t size = scheme.size() + 16 + username.size() + password.size() +
                     (host ? host->size() : 0) + (query ? query->size() : 0) +
                     (fragment ? fragment->size() : 0);
  for (const auto& segment : path_segments) size += segment.size() + 1;
  std::string out;
  out.reserve(size);
  out += scheme;
  out.push_back(':');
  if (host) {
    out += "//";
    if (includes_credentials()) {
      out += username;
      // An empty password leaves out the ':', so "user:@" serialises as "user@".
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += *host;
    if (port) {
      out.push_back(':');
      out += std::to_string(*port);
    }
  }
  if (!host && !has_opaque_path && path_segments.size() > 1 && path_segments[0].empty()) {
    // Keeps "//" at the start of the path from reading as an authority.
    out += "/.";
  }
  out += path_serialization(*this);
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (!exclude_fragment && fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_and_port() const {
  if (!host) return {};
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const { return host.value_or(std::string{}); }

std::string Url::port_string() const { return port ? std::to_string(*port) : std::string{}; }

std::string Url::pathname() const { return path_serialization(*this); }

std::string Url::search() const {
  // An empty query gives "" here, even though href still writes a "?".
  if (!query || query->empty()) return {};
  return "?" + *query;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return {};
  return "#" + *fragment;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL's origin is that of the URL in its path, for http(s) only.
    const auto inner = parse(path_serialization(*this));
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    // Default ports are never stored, so the origin shows only ports that are not the default.
    std::string out = scheme + "://" + host.value_or(std::string{});
    if (port) {
      out.push_back(':');
      out += std::to_string(*port);
    }
    return out;
  }
  return "null";
}

// ---- Url: setters of the URL API ----
// Like the API, a setter keeps whatever the parser had set before it failed
// (a valid host followed by a bad port still changes the host).

namespace {
std::string usv(std::string_view value) {
  std::string out;
  // The value is repaired to valid UTF-8 before it is percent-encoded by the userinfo setters.
  append_repaired_utf8(out, value);
  return out;
}
}  // namespace

bool Url::set_href(std::string_view value) {
  // The record is replaced only on success. A bad href leaves it unchanged.
  auto parsed = parse(value);
  if (!parsed) return false;
  *this = std::move(*parsed);
  return true;
}

void Url::set_protocol(std::string_view value) {
  std::string input(value);
  // The ':' lets the scheme state finish. Without it, the end of input in an override would fail.
  input.push_back(':');
  basic_parse(input, nullptr, *this, ParseState::SchemeStart);
}

void Url::set_username(std::string_view value) {
  if (cannot_have_username_password_port()) return;
  username.clear();
  // Credentials are encoded directly, without passing through the parser.
  append_encoded(username, usv(value), encode_set(EncodeSet::Userinfo));
}

void Url::set_password(std::string_view value) {
  if (cannot_have_username_password_port()) return;
  password.clear();
  append_encoded(password, usv(value), encode_set(EncodeSet::Userinfo));
}

void Url::set_host(std::string_view value) {
  // Hosts cannot be set on URLs with opaque paths.
  if (has_opaque_path) return;
  basic_parse(value, nullptr, *this, ParseState::Host);
}

void Url::set_hostname(std::string_view value) {
  if (has_opaque_path) return;
  basic_parse(value, nullptr, *this, ParseState::Hostname);
}

void Url::set_port(std::string_view value) {
  if (cannot_have_username_password_port()) return;
  // An empty value clears the port. Any other value goes through the port state, where a non-digit
  // start fails.
  if (value.empty()) {
    port.reset();
    return;
  }
  basic_parse(value, nullptr, *this, ParseState::Port);
}

void Url::set_pathname(std::string_view value) {
  if (has_opaque_path) return;
  // The old path is cleared before the new one is parsed, so the new path replaces it and does not
  // extend it.
  path_segments.clear();
  basic_parse(value, nullptr, *this, ParseState::PathStart);
}

void Url::set_search(std::string_view value) {
  if (value.empty()) {
    query.reset();
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  // The query is set to "" before parsing, so a value of "?" alone leaves an empty query that
  // still serialises as "?".
  query = "";
  basic_parse(value, nullptr, *this, ParseState::Query);
}

void Url::set_hash(std::string_view value) {
  if (value.empty()) {
    fragment.reset();
    return;
  }
  if (value.front() == '#') value.remove_prefix(1);
  // The same holds for fragments: "#" alone leaves an empty fragment.
  fragment = "";
  basic_parse(value, nullptr, *this, ParseState::Fragment);
}

}  // namespace pivlo::url
