/*
 * Parses JSON text into nlohmann values, first with a hand-written recursive reader and then, for
 * any text that reader refuses, with nlohmann's own parser. read_json tries read_json_fast, which
 * runs Reader over the whole text. Only when that yields nothing is the text parsed again by
 * nlohmann, so every refused text still gets nlohmann's value or its error message. Reader keeps
 * one cursor, p_, that all its members advance in turn. After a false return the cursor is left
 * wherever the failure stopped, and nothing reads it again.
 */
#include "json/json_reader.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "json/json_scan.h"
#include "base/utf8.h"

namespace pivlo::json {
namespace {

using Json = nlohmann::json;

// Beyond this the fast reader hands the text to nlohmann's parser, which does not recurse.
constexpr int kMaxDepth = 1024;

// A recursive-descent reader that gives up (returns false) at the first thing it does not accept;
// nlohmann then reads the whole text again for its verdict and message. It builds values the
// way nlohmann's DOM parser does: the last of duplicate keys wins.
class Reader {
 public:
  // Only pointers into `text` are kept, so the viewed characters must outlive the reader.
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Succeeds only when exactly one value is read and nothing but whitespace follows it; for "1 2"
  // the value 1 is read, the cursor then stops at '2', and the result is false.
  bool document(Json& out) {
    skip_space();
    if (!value(out, 0)) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  // JSON whitespace is exactly these four bytes; anything else, a form feed included, is left for
  // the grammar to refuse.
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // The length check comes before memcmp, so a truncated "tru" at the end of the text is refused
  // without reading past end_.
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }

  // Dispatches on the first byte. Depth grows only on entering an object or array, so scalars
  // never count toward kMaxDepth. For t/f/n the value is set before the spelling is checked; on a
  // mismatch the whole read fails and the value is thrown away.
  bool value(Json& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = Json(std::move(text));
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  // With kMaxDepth at 1024, the 1025th nested opening brace returns false here, and nlohmann reads
  // the text instead.
  bool object(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;  // {
    out = Json::object();
    // Members are inserted straight into the map held by `out`, so nothing is copied when the
    // object is finished.
    auto& members = out.get_ref<Json::object_t&>();
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      // Reached again after each comma, so a trailing comma as in {"a":1,} fails here at the '}'.
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      Json member;
      if (!value(member, depth)) return false;
      // Assignment overwrites an earlier member with the same key, so {"a":1,"a":2} gives a = 2.
      members[std::move(key)] = std::move(member);
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      return true;
    }
  }

  bool array(Json& out, int depth) {
    // Same depth limit as objects. A trailing comma as in [1,] fails because value() sends ']' to
    // number(), which refuses it.
    if (depth > kMaxDepth) return false;
    ++p_;  // [
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      // The element is built in place at the back. A failure leaves a partial element behind, but
      // the whole result is discarded anyway.
      items.emplace_back();
      if (!value(items.back(), depth)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      return true;
    }
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads exactly four hex digits, most significant first: "00e9" gives 0xE9. With fewer than four
  // bytes left, or a non-hex digit, it fails without moving the cursor.
  bool hex4(std::uint32_t& unit) {
    if (end_ - p_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit(p_[i]);
      if (digit < 0) return false;
      unit = unit << 4 | static_cast<std::uint32_t>(digit);
    }
    p_ += 4;
    return true;
  }

  // Encodes one code point as 1 to 4 UTF-8 bytes; 0xE9 is below 0x800, so it becomes 0xC0|3 = 0xC3
  // followed by 0x80|0x29 = 0xA9.
  static void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }

  // After `\`: one escape; surrogates only in pairs, as nlohmann requires.
  bool escape(std::string& out) {
    if (p_ == end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    std::uint32_t unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, unit);
    return true;
  }

  // At the opening quote. Runs of plain characters are copied whole; a string without escapes
  // (the usual case, and the one that matters for large payloads) is copied exactly once.
  bool string(std::string& out) {
    // `run` marks the start of plain bytes not yet copied to `out`; they are appended in one piece
    // at the next quote or backslash.
    ++p_;  // "
    const char* run = p_;
    for (;;) {
      p_ = skip_plain_ascii(p_, end_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return true;
      }
      if (c == '\\') {
        out.append(run, p_);
        ++p_;
        if (!escape(out)) return false;
        run = p_;
        continue;
      }
      // A raw control byte inside a string is not valid JSON.
      if (c < 0x20) return false;
      std::size_t consumed = 0;
      // A non-ASCII byte must begin a valid UTF-8 sequence (a length of 0 means invalid). The
      // valid bytes stay in the pending run and are copied with it.
      const std::size_t length = utf8_sequence_length(
          std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0, consumed);
      if (length == 0) return false;
      p_ += length;
    }
  }

  // The JSON number grammar; the value's type as nlohmann gives it: unsigned or signed 64-bit
  // when the digits fit, a double otherwise.
  bool number(Json& out) {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    // A leading zero takes no further digits, so in "01" the '1' is left over and the caller fails
    // on it.
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      // A fraction or exponent needs at least one digit, so "1." and "1e" are refused.
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    // from_chars fails on overflow, so 18446744073709551616 (2^64) falls through to the double
    // branch. A leading '-' always selects the signed type, so "-0" gives signed 0.
    if (integral) {
      if (*start == '-') {
        std::int64_t v = 0;
        if (std::from_chars(start, p_, v).ec == std::errc()) {
          out = v;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(start, p_, v).ec == std::errc()) {
          out = v;
          return true;
        }
      }
    }
    // Out of range of double (nlohmann keeps strtod's infinity or zero): left to nlohmann.
    double v = 0;
    // 1e400 makes from_chars report out of range, so the text goes to nlohmann. Checking `at`
    // catches a parse that stopped short of the scanned number.
    const auto [at, ec] = std::from_chars(start, p_, v);
    if (ec != std::errc() || at != p_) return false;
    out = v;
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

// A text whose first byte is 0xEF goes to nlohmann. No JSON value begins with that byte, so
// besides malformed text only the byte-order-mark case misses the fast path.
std::optional<nlohmann::json> read_json_fast(std::string_view text) {
  // nlohmann skips a leading byte order mark; that rare case is left to it.
  if (text.empty() || static_cast<unsigned char>(text.front()) == 0xEF) return std::nullopt;
  Json value;
  if (!Reader(text).document(value)) return std::nullopt;
  return value;
}

std::expected<nlohmann::json, std::string> read_json(std::string_view text) {
  if (auto value = read_json_fast(text)) return std::move(*value);
  try {
    // Any nlohmann exception becomes the error, with what() as its text.
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace pivlo::json
