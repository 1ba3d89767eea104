/*
 * Serialises nlohmann values into text with hand-written code for each value type, matching what
 * nlohmann's compact dump writes with error_handler_t::replace. append_json walks the value
 * recursively and appends to the caller's string. Strings go through append_string, which hands
 * the whole string to nlohmann's dump when it holds invalid UTF-8. Binary and discarded values are
 * dumped by nlohmann directly. write_json is append_json applied to an empty string.
 */
#include "json/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "json/json_scan.h"
#include "base/utf8.h"

namespace pivlo::json {
namespace {

using Json = nlohmann::json;

// A string as nlohmann writes it. Runs of plain characters are copied whole; a string with
// invalid UTF-8 is handed to nlohmann, whose way of replacing bad bytes is the one to keep.
void append_string(std::string& out, const std::string& s) {
  // `start` is remembered so a fallback can drop the opening quote and any partial output. The
  // reservation covers the two quotes; escapes may still grow the string.
  const std::size_t start = out.size();
  out.reserve(start + s.size() + 2);
  out.push_back('"');
  const char* p = s.data();
  const char* const end = p + s.size();
  const char* run = p;
  for (;;) {
    p = skip_plain_ascii(p, end);
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    // Valid multi-byte sequences stay in the run and are written unescaped; only a sequence of
    // length 0 triggers the fallback.
    if (c >= 0x80) {
      std::size_t consumed = 0;
      const std::size_t length = utf8_sequence_length(
          std::string_view(p, static_cast<std::size_t>(end - p)), 0, consumed);
      if (length == 0) {
        // Truncating to `start` undoes this string's partial output, and nlohmann's dump of the
        // whole string takes its place.
        out.resize(start);
        out.append(Json(s).dump(-1, ' ', false, Json::error_handler_t::replace));
        return;
      }
      p += length;
      continue;
    }
    // The pending run is flushed before the escape is written.
    out.append(run, p);
    out.push_back('\\');
    switch (c) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '\b':
        out.push_back('b');
        break;
      case '\t':
        out.push_back('t');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\f':
        out.push_back('f');
        break;
      case '\r':
        out.push_back('r');
        break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out.append("u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
      }
    }
    // The escaped byte is consumed, and the next run starts just after it.
    run = ++p;
  }
  out.append(run, end);
  out.push_back('"');
}

template <class Number>
void append_integer(std::string& out, Number n) {
  // 24 characters hold any 64-bit integer, which is at most 20 characters including a minus sign,
  // so to_chars cannot run out of room.
  std::array<char, 24> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
  out.append(buffer.data(), result.ptr);
}

}  // namespace

void append_json(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      out.append("null");
      return;
    case Json::value_t::boolean:
      out.append(value.get<bool>() ? "true" : "false");
      return;
    case Json::value_t::number_integer:
      append_integer(out, value.get<Json::number_integer_t>());
      return;
    case Json::value_t::number_unsigned:
      append_integer(out, value.get<Json::number_unsigned_t>());
      return;
    case Json::value_t::number_float: {
      const double x = value.get<double>();
      // NaN and infinities are written as null.
      if (!std::isfinite(x)) {
        out.append("null");
        return;
      }
      // nlohmann's own shortest round-trip form (Grisu2), so the text stays the same.
      std::array<char, 64> buffer;
      out.append(buffer.data(),
                 nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), x));
      return;
    }
    case Json::value_t::string:
      append_string(out, value.get_ref<const Json::string_t&>());
      return;
    case Json::value_t::array: {
      const auto& items = value.get_ref<const Json::array_t&>();
      out.push_back('[');
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out.push_back(',');
        append_json(out, items[i]);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      const auto& members = value.get_ref<const Json::object_t&>();
      out.push_back('{');
      bool first = true;
      // Members come out in the object's own iteration order, each key written through the same
      // string escaping as values.
      for (const auto& [key, member] : members) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, key);
        out.push_back(':');
        append_json(out, member);
      }
      out.push_back('}');
      return;
    }
    default:  // binary and discarded values, which the bridge never makes
      out.append(value.dump(-1, ' ', false, Json::error_handler_t::replace));
      return;
  }
}

std::string write_json(const nlohmann::json& value) {
  std::string out;
  append_json(out, value);
  return out;
}

}  // namespace pivlo::json
