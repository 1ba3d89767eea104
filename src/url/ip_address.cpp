// IPv4 and IPv6 addresses as the URL standard's host parser reads and writes them.
#include "url/ip_address.h"

#include <utility>

#include "url/byte_classes.h"

namespace pivlo::url::detail {
namespace {

struct Ipv4Number {
  // value is limited to at most kIpv4Saturated, never more. Most inputs that reach it are already
  // larger than any part parse_ipv4 accepts.
  std::uint64_t value;  // saturated: anything above 2^32 reads as 2^32 + 1
};

// 2^32 + 1 is above every part parse_ipv4 accepts: at most 2^32 - 1 for a last part and 255 for
// the others. Capping values there keeps those range checks correct while value * 16 stays far
// from overflowing 64 bits.
constexpr std::uint64_t kIpv4Saturated = (std::uint64_t{1} << 32) + 1;

// The radix comes from the prefix: "0x" or "0X" means hexadecimal, a leading '0' followed by more
// characters means octal, and anything else is decimal. For example, "0x1F" is 31, "017" is 15 and
// "0" is 0.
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
  // A bare prefix such as "0x" reads as 0.
  if (input.empty()) return Ipv4Number{0};
  std::uint64_t value = 0;
  for (char ch : input) {
    int digit;
    if (radix == 16) {
      if (!is_ascii_hex_digit(ch)) return std::nullopt;
      digit = hex_value(ch);
    } else {
      // Octal rejects '8' and '9', so "09" fails instead of being read as decimal.
      if (!is_ascii_digit(ch) || ch - '0' >= radix) return std::nullopt;
      digit = ch - '0';
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kIpv4Saturated) value = kIpv4Saturated;
  }
  return Ipv4Number{value};
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
  std::string_view last = domain;
  // Only one trailing dot is ignored. "1.2.3.4." is judged by "4", while "1.2.3.4.." has an empty
  // last part and is false.
  if (!last.empty() && last.back() == '.') {
    if (last.size() == 1) return false;  // the single empty part
    last.remove_suffix(1);
  }
  const auto dot = last.rfind('.');
  if (dot != std::string_view::npos) last.remove_prefix(dot + 1);
  // Every number starts with a digit ("0x" included): most labels are ruled out here.
  if (last.empty() || !is_ascii_digit(last.front())) return false;
  bool all_digits = true;
  for (char ch : last) all_digits &= is_ascii_digit(ch);
  // A part of digits alone is enough. Otherwise the part must parse as a number: "0x1g" is false
  // and stays a domain, while "0x10" is true.
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const auto dot = input.find('.', start);
    const auto part = input.substr(start, dot == std::string_view::npos ? input.npos : dot - start);
    // A fifth part fails before it is parsed, so numbers never overflows.
    if (count == 4) return std::nullopt;
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = number->value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    // Every part but the last must fit in one byte.
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // The last part fills the bytes that remain. With one part the limit is 2^32, with two parts
  // 2^24, and with four parts 256.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// Writes four decimal bytes, the most significant first, with no leading zeros.
std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  // Reads past the end return kEof, so the look-ahead steps below need no bounds checks.
  auto at = [&](std::size_t i) -> int {
    return i < n ? static_cast<unsigned char>(input[i]) : kEof;
  };

  // A leading colon must be part of "::". That "::" takes one piece slot, and compress marks where
  // the zero run starts.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != kEof) {
    // Any further text once all eight pieces are filled is a failure.
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits are read. A fifth digit is left in place and then fails the
    // colon-or-end check below.
    while (length < 4 && is_ascii_hex_digit(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // A dot after hex digits means those digits begin an embedded IPv4 address. The pointer moves
    // back to reread them as decimal.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      // The IPv4 part needs the last two pieces, so it cannot start after piece 6.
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
            // A part with a leading zero, such as "01", fails.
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
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single trailing colon, as in "1:", fails.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // The pieces after compress are moved to the end, and zeros are left in their place. Tracing
  // "::1": compress is 1, address[1] is 1 and piece_index is 2. One swap with address[7] gives
  // seven zeros and then 1.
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

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1;
  // Starting at 1 means only runs of two or more zeros qualify. The strict '>' keeps the first of
  // two runs of equal length.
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
      // The run is replaced by one colon, because the piece before it already wrote its own colon.
      // At index 0 both colons are needed. For example, [1,0,0,0,0,0,0,2] becomes "[1::2]".
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Leading zero digits are dropped, but one digit is always written, so a zero piece outside
      // the run prints as "0".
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

}  // namespace pivlo::url::detail
