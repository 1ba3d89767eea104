// The reader and writer must be indistinguishable from nlohmann's parse and dump: same values
// (with the same number types), same error texts, same output bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/json_reader.h"
#include "json/json_writer.h"

namespace pivlo::json {
namespace {

using Json = nlohmann::json;

// Values equal with the same types all the way down (nlohmann's == takes 1 and 1u as equal).
::testing::AssertionResult same(const Json& a, const Json& b) {
  // Types are compared first, so integer against float, or signed against unsigned, fails here
  // even where nlohmann's == would call the two values equal.
  if (a.type() != b.type())
    return ::testing::AssertionFailure() << a.type_name() << " vs " << b.type_name();
  // Arrays are compared element by element in order, recursing, so the first mismatch found is
  // returned from wherever it sits.
  if (a.is_array()) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "array sizes differ";
    for (std::size_t i = 0; i < a.size(); ++i)
      if (auto r = same(a[i], b[i]); !r) return r;
    return ::testing::AssertionSuccess();
  }
  // Objects are matched by key, not position: with equal sizes and every key of a found in b, the
  // key sets agree, and each pair of members is compared recursively.
  if (a.is_object()) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "object sizes differ";
    for (auto it = a.begin(); it != a.end(); ++it) {
      if (!b.contains(it.key())) return ::testing::AssertionFailure() << "missing " << it.key();
      if (auto r = same(*it, b.at(it.key())); !r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  // Scalars of one type are compared by their dump text, which tells -0.0 from 0.0 where == would
  // not, while two NaNs both dump as null and count as equal.
  const std::string x = a.dump(), y = b.dump();
  if (x != y) return ::testing::AssertionFailure() << x << " vs " << y;
  return ::testing::AssertionSuccess();
}

// Reads `text` both ways: the same value, or the same error text.
void expect_read_as_nlohmann(const std::string& text) {
  // Attaches the input to any failure inside, since one helper runs over many texts.
  SCOPED_TRACE(text);
  const auto ours = read_json(text);
  // nlohmann refuses by throwing, so the branch taken decides which outcome ours must match.
  try {
    const Json theirs = Json::parse(text);
    // When nlohmann accepts, ours must too; error() is printed to show why it did not.
    ASSERT_TRUE(ours.has_value()) << ours.error();
    EXPECT_TRUE(same(*ours, theirs));
  } catch (const Json::exception& e) {
    // what() carries nlohmann's whole message, so ours must reproduce it exactly, not just fail.
    ASSERT_FALSE(ours.has_value());
    EXPECT_EQ(ours.error(), e.what());
  }
}

// Compact output (indent -1), non-ASCII UTF-8 written unescaped (ensure_ascii false), and invalid
// UTF-8 replaced rather than thrown on; write_json must produce exactly these bytes.
std::string dump_nlohmann(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Covers the largest uint64 and one past it, the int64 minimum and one below, subnormal and
// out-of-range exponents, every escape including a surrogate pair, a byte order mark, duplicate
// and unsorted keys, 1100 levels of nesting, and a string over 65535 bytes with an escape after
// that point.
TEST(JsonReader, AcceptsWhatNlohmannAcceptsWithTheSameValuesAndTypes) {
  // clang-format off
  const std::vector<std::string> texts = {
      "0", "-0", "1", "-1", "123456789", "18446744073709551615", "18446744073709551616",
      "-9223372036854775808", "-9223372036854775809", "1.5", "-0.0", "1e3", "1E+3", "1e-3",
      "2.5e-310", "1.7976931348623157e308", "0.1", "123.456e-7", "true", "false", "null",
      "\"\"", "\"plain\"", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\u0000\\u001f\\u00e9\\u20AC\"",
      "\"\\ud83d\\ude00\"", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"", "\"\x7f\"",
      "[]", "{}", " [ 1 , 2 ,3 ] ", "\t\r\n{\"a\":1}\n", "{\"a\":1,\"a\":2}", "{\"b\":1,\"a\":2}",
      "[[[[[]]]]]", "{\"k\":{\"k\":[null,true,{\"x\":\"y\"}]}}", "\xef\xbb\xbf{\"bom\":1}",
      "1e400", "-1e400", "1e-400", std::string(100, '[') + std::string(100, ']'),
      std::string(1100, '[') + std::string(1100, ']'),
      "\"" + std::string(70000, 'x') + "\\n" + std::string(9, 'y') + "\""};
  // clang-format on
  for (const auto& text : texts) expect_read_as_nlohmann(text);
}

// Each text reaches a different refusal: truncation, trailing commas, leading zeros, misspelt
// literals, bad escapes, lone or unpaired surrogates, raw control characters in strings, malformed
// or overlong UTF-8, and data after the value.
TEST(JsonReader, RefusesWhatNlohmannRefusesWithItsMessage) {
  // clang-format off
  const std::vector<std::string> texts = {
      "", " ", "{", "}", "[1,]", "[1 2]", "{\"a\" 1}", "{\"a\":}", "{a:1}", "{\"a\":1,}", "01",
      "-", "1.", ".5", "1e", "1e+", "+1", "tru", "nul", "True", "\"abc", "\"a\x01\"",
      "\"\\x\"", "\"\\u12\"", "\"\\u12G4\"", "\"\\ud800\"", "\"\\ud800\\u0041\"", "\"\\udc00\"",
      "\"\xc3\"", "\"\xc0\x80\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xff\"",
      "[1] x", "{} {}", "nan", "[-]", "\"\t\""};
  // clang-format on
  for (const auto& text : texts) expect_read_as_nlohmann(text);
}

// The agreement tests give the same result whether or not the fast reader declines, so only
// calling it directly shows it handles common documents itself.
TEST(JsonReader, ReadsUsualDocumentsItself) {
  // The fast reader must not quietly hand every document to nlohmann.
  for (const char* text : {"{\"a\":[1,-2,3.5,\"x\\n\",true,null]}", "\"caf\xc3\xa9\"", "[]"})
    EXPECT_TRUE(read_json_fast(text).has_value()) << text;
}

// Covers signed and unsigned extremes, -0.0, doubles that need shortest round-trip digits such as
// 0.1 and 5e-324, NaN and infinity, control characters and DEL, invalid or cut UTF-8 in both
// strings and keys, keys given out of order, and a binary value.
TEST(JsonWriter, WritesWhatNlohmannWrites) {
  // clang-format off
  const std::vector<Json> values = {
      nullptr, true, false, 0, -1, 42u, std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(), 0.0, -0.0, 0.1, 1e300, 5e-324, 1.0, 100.0,
      1e16, 1e-7, std::nan(""), HUGE_VAL, "", "plain", "\"quoted\" \\ /", "\b\f\n\r\t",
      std::string("\x00\x01\x1f\x7f", 4), "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
      "bad \xff byte", "cut \xe2\x82", "\xc0\x80 overlong", "\xed\xa0\x80 surrogate",
      Json::array(), Json::object(), {1, "two", {{"three", 3}}},
      {{"z", 1}, {"a", {{"\xff", "\x01"}}}, {"m", Json::array({nullptr})}},
      Json::binary({1, 2, 3})};
  // clang-format on
  for (const auto& value : values) EXPECT_EQ(write_json(value), dump_nlohmann(value));
}

// Random documents: strings from a small alphabet rich in what needs care (escapes, control
// characters, multi-byte sequences, bytes that are not UTF-8), numbers of every type.
class RandomJson {
 public:
  // A fixed seed makes every generated document reproducible.
  explicit RandomJson(unsigned seed) : rng_(seed) {}

  Json value(int depth) {
    // Above depth 4 only the scalar cases 0 to 4 can come up, so recursion stops: containers nest
    // at most five deep, each with at most four children.
    switch (pick(depth > 4 ? 5 : 7)) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 0;
      case 2:
        // rng_() is 32-bit, so subtracting 2^31 spans the signed range [-2^31, 2^31-1], e.g. 0
        // gives -2147483648, stored as a signed integer.
        return static_cast<std::int64_t>(rng_()) - (1ll << 31);
      case 3:
        // A shift of 0 to 32 bits spreads unsigned values up to nearly 2^64, e.g. 0xFFFFFFFF << 32
        // = 0xFFFFFFFF00000000.
        return static_cast<std::uint64_t>(rng_()) << pick(33);
      case 4:
        // Exponents -60 to 19 scale a 32-bit integer into doubles from tiny fractions up to below
        // 2^51, all exactly representable.
        return std::ldexp(static_cast<double>(rng_()), static_cast<int>(pick(80)) - 60);
      case 5: {
        Json array = Json::array();
        for (std::size_t i = pick(5); i > 0; --i) array.push_back(value(depth + 1));
        return array;
      }
      default: {
        Json object = Json::object();
        // A repeated random key overwrites the earlier member, so an object may end smaller than
        // the count picked; the empty string is a possible key.
        for (std::size_t i = pick(5); i > 0; --i) object[text()] = value(depth + 1);
        return object;
      }
    }
  }

  std::string text() {
    // Pieces include lone lead bytes, a stray 0xff and an encoded surrogate, so many strings are
    // not valid UTF-8 and exercise both writers' replacement.
    static const std::vector<std::string> pieces = {"a",
                                                    "Z",
                                                    " ",
                                                    "\"",
                                                    "\\",
                                                    "/",
                                                    "\n",
                                                    "\t",
                                                    "\x01",
                                                    "\x1f",
                                                    "\x7f",
                                                    "\xc3\xa9",
                                                    "\xe2\x82\xac",
                                                    "\xf0\x9f\x98\x80",
                                                    "\xff",
                                                    "\xc3",
                                                    "\xed\xa0\x80",
                                                    "long text run "};
    std::string out;
    for (std::size_t i = pick(12); i > 0; --i) out += pieces[pick(pieces.size())];
    return out;
  }

 private:
  // Returns a value in [0, n); every caller passes a positive n, so the modulo never divides by
  // zero.
  std::size_t pick(std::size_t n) { return rng_() % n; }
  std::mt19937 rng_;
};

TEST(JsonReaderWriter, AgreeWithNlohmannOnRandomDocuments) {
  // A fixed seed lets any failure be reproduced.
  RandomJson random(20261216);
  for (int i = 0; i < 3000; ++i) {
    const Json value = random.value(0);
    // Text from nlohmann's dump is valid JSON and, under the replace handler, valid UTF-8.
    const std::string text = dump_nlohmann(value);
    // ASSERT stops at the first writer mismatch instead of reporting thousands.
    ASSERT_EQ(write_json(value), text);
    expect_read_as_nlohmann(text);
    // Damaged copies of the text: one byte changed or the text cut short.
    std::string damaged = text;
    // The damaged position cycles through the text with i, and the replacement cycles through nine
    // bytes that break structure, quoting, escaping or UTF-8; some results still parse, which the
    // helper also checks. dump never returns an empty text, so the modulo is defined.
    damaged[i % damaged.size()] = "\"\\,:]}x\x01\xff"[i % 9];
    expect_read_as_nlohmann(damaged);
    // For a one-byte text this is the empty string, reaching the empty-input error.
    expect_read_as_nlohmann(text.substr(0, text.size() / 2));
    // ASSERTs in the helper only return from it, so this ends the loop after a fatal failure.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace pivlo::json
