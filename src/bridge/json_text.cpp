/*
 * Checks page-supplied JSON text for excessive nesting before handing it to the JSON reader, and
 * offers small text helpers: a byte-array writer, a serialiser wrapper and a strict 32-bit decimal
 * parser. The depth scan looks only at brackets outside strings, so a deep document is refused
 * before anything is built.
 */
#include "bridge/json_text.h"

#include <nlohmann/json.hpp>

#include "json/json_reader.h"
#include "json/json_writer.h"

namespace pivlo::bridge {
namespace {

// Nesting depth of JSON text, counting brackets outside strings. Exact for
// valid JSON; for invalid text the parser reports the real fault anyway.
bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // A backslash skips the next character, so in "a\"[" the escaped quote does not end the
      // string and the bracket is not counted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The check runs on each opening bracket: with a limit of 512, the 513th unclosed bracket
      // fails.
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_json(std::string_view text) {
  if (!nesting_within(text, kMaxJsonDepth))
    return std::unexpected("JSON value is nested deeper than " + std::to_string(kMaxJsonDepth) +
                           " levels");
  return json::read_json(text);
}

std::string json_byte_array(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Each byte needs at most three digits and a comma, plus the two brackets.
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(',');
    out.append(std::to_string(bytes[i]));
  }
  out.push_back(']');
  return out;
}

std::string dump_json(const nlohmann::json& value) { return json::write_json(value); }

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // The sign is stripped first, so a lone "+" becomes empty and is refused; leading zeros are
  // accepted.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so the 64-bit sum never overflows: "4294967296" is refused at its
    // last digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace pivlo::bridge
