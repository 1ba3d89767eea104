/*
 * Translates an ECMAScript regular expression, written in the syntax with Unicode-set classes,
 * into PCRE2 source, and rejects what ECMAScript rejects or what PCRE2 cannot express. Translator
 * first prescans the source for the capture count and group names, then parses it by recursive
 * descent, appending PCRE2 text to out_ as each construct is read. Character classes are gathered
 * as ClassSet values and rendered by expression(). Named groups are renamed n0, n1, ..., and
 * quantified captures that may be skipped get a string callout checked by empty_iteration_callout,
 * so matches of the output need ecmascript_match_context(). Only the first error message is kept,
 * and translate_ecmascript_regexp then returns no value.
 */
#include "url/url_pattern_regexp.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace pivlo::url {
namespace {

// peek() returns this past the end, distinct from every byte value 0 to 255.
constexpr int kEnd = -1;

// ECMAScript WhiteSpace and LineTerminator, which \s stands for; PCRE2's own
// \s without UCP is ASCII only.
constexpr std::string_view kWhitespace =
    "\\x{9}-\\x{d}\\x{20}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}"
    "\\x{205f}\\x{3000}\\x{feff}";
// '.' excludes the line terminators only.
constexpr std::string_view kDot = "[^\\x{a}\\x{d}\\x{2028}\\x{2029}]";
// Matches any one code point, line terminators included; used under the s modifier and for negated
// classes.
constexpr std::string_view kAnyChar = "[\\s\\S]";

// Writes a code point in PCRE2's "\x{...}" form, e.g. 0x2D as "\x{2d}", so class bodies never hold
// a character needing an escape.
std::string hex(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\x{%x}", static_cast<unsigned>(c));
  return buffer;
}

bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A code point as a PCRE2 literal outside a class.
std::string literal(char32_t c) { return is_ascii_alnum(c) ? std::string(1, char(c)) : hex(c); }

// The ASCII characters that may be escaped to stand for themselves; c > 0 rules out kEnd.
bool is_syntax_character(int c) {
  return c > 0 && c < 128 &&
         std::string_view("^$\\.*+?()[]{}|").find(char(c)) != std::string_view::npos;
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A class in the making: single code points as a PCRE2 class body, other
// one-code-point expressions, and strings from \q{...}.
struct ClassSet {
  // PCRE2 class body fragments appended in order: hex characters, ranges, \d, \w, \p{...} and the
  // \s ranges.
  std::string items;
  // Complete expressions that each match one code point but cannot sit inside a class body, such
  // as \S, negated subclasses and set operations.
  std::vector<std::string> alternatives;
  // Strings from \q{...} with zero or at least two code points.
  std::vector<std::u32string> strings;

  void merge(ClassSet&& other) {
    items += other.items;
    for (auto& a : other.alternatives) alternatives.push_back(std::move(a));
    for (auto& s : other.strings) strings.push_back(std::move(s));
  }
};

// Longest strings first, as ECMAScript orders class strings.
std::string expression(ClassSet set) {
  // The stable sort keeps source order among strings of equal length.
  std::stable_sort(set.strings.begin(), set.strings.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::vector<std::string> parts;
  bool has_empty = false;
  for (const auto& s : set.strings) {
    if (s.empty()) {
      has_empty = true;
      continue;
    }
    std::string text;
    for (char32_t c : s) text += literal(c);
    parts.push_back(std::move(text));
  }
  if (!set.items.empty()) parts.push_back("[" + set.items + "]");
  for (auto& a : set.alternatives) parts.push_back(std::move(a));
  // The empty string goes last, so every other choice is tried first: \q{abc|} joined with 'x'
  // gives "(?:abc|[\x{78}]|)".
  if (has_empty) parts.emplace_back();
  // Nothing to match, as for "[]": a lookahead that always fails.
  if (parts.empty()) return "(?!)";
  if (parts.size() == 1) return parts.front();
  std::string result = "(?:";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) result += '|';
    result += parts[i];
  }
  return result + ")";
}

class Translator {
 public:
  explicit Translator(std::string_view source) : src_(source) {}

  // prescan may already have recorded an error; a disjunction that stops before the end stopped at
  // an unmatched ')'.
  std::optional<std::string> run(std::string* error) {
    prescan();
    bool ok = error_.empty() && disjunction();
    if (ok && !at_end()) ok = fail("unmatched ')'");
    if (!ok) {
      if (error) *error = error_;
      return std::nullopt;
    }
    return std::move(out_);
  }

 private:
  std::string_view src_;
  std::size_t pos_ = 0;
  std::string out_;
  std::string error_;
  // Total captures from prescan, the limit for numeric back references.
  int capture_count_ = 0;
  // Named groups in source order; the index of a name is K in its PCRE2 name nK.
  std::vector<std::string> group_names_;  // PCRE2 sees them as n0, n1, ...
  std::size_t next_named_group_ = 0;
  // Captures numbered as they are opened, which is the number passed in the callout string.
  int captures_opened_ = 0;
  bool dot_all_ = false;  // inside (?s: ... )
  int nesting_ = 0;

  // Keeps only the first message and always returns false, so callers can write return fail(...).
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  bool at_end() const { return pos_ >= src_.size(); }
  int peek(std::size_t ahead = 0) const {
    return pos_ + ahead < src_.size() ? static_cast<unsigned char>(src_[pos_ + ahead]) : kEnd;
  }
  bool starts_with(std::string_view s) const { return src_.substr(pos_).starts_with(s); }

  // Decodes one code point (the input is valid UTF-8; stray bytes become U+FFFD).
  char32_t next_code_point() {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(src_[i]); };
    unsigned char lead = byte(pos_);
    // Length from the lead byte's high bits; a continuation byte or an invalid lead gives 0.
    int length = lead < 0x80         ? 1
                 : (lead >> 5) == 6  ? 2
                 : (lead >> 4) == 14 ? 3
                 : (lead >> 3) == 30 ? 4
                                     : 0;
    // An invalid lead or a sequence cut short by the end consumes one byte and yields U+FFFD.
    if (length == 0 || pos_ + length > src_.size()) {
      ++pos_;
      return 0xFFFD;
    }
    // The mask keeps the lead's payload bits: for C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is
    // 0xE9.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) c = (c << 6) | (byte(pos_ + i) & 0x3F);
    pos_ += length;
    return c;
  }

  // Counts capturing groups and collects group names so that back references
  // can be checked before their groups are reached.
  void prescan() {
    int class_depth = 0;
    for (std::size_t i = 0; i < src_.size(); ++i) {
      char c = src_[i];
      // Skips the escaped character so "\(" is not counted.
      if (c == '\\') {
        ++i;
      } else if (c == '[') {
        ++class_depth;
      } else if (c == ']' && class_depth > 0) {
        --class_depth;
      } else if (c == '(' && class_depth == 0) {
        std::string_view rest = src_.substr(i + 1);
        // "(" without '?' is an unnamed capture; "(?<" is a named one unless it opens a
        // lookbehind.
        if (!rest.starts_with("?")) {
          ++capture_count_;
        } else if (rest.starts_with("?<") && !rest.starts_with("?<=") && !rest.starts_with("?<!")) {
          ++capture_count_;
          std::size_t close = rest.find('>');
          // Raw text up to '>'; group_name_definition later parses the name properly and checks it
          // against this list.
          std::string name(rest.substr(2, close == std::string_view::npos ? 0 : close - 2));
          if (std::find(group_names_.begin(), group_names_.end(), name) != group_names_.end()) {
            fail("duplicate capture group name");
          }
          group_names_.push_back(std::move(name));
        }
      }
    }
  }

  bool disjunction() {
    if (!alternative()) return false;
    while (peek() == '|') {
      ++pos_;
      out_ += '|';
      if (!alternative()) return false;
    }
    return true;
  }

  // Stops at '|' or ')', both left for the caller.
  bool alternative() {
    while (!at_end() && peek() != '|' && peek() != ')') {
      if (!term()) return false;
    }
    return true;
  }

  bool term() {
    int c = peek();
    switch (c) {
      // Anchors return without a quantifier check, so in "^*" the next term meets '*' and fails
      // with "nothing to repeat".
      case '^':
      case '$':
        ++pos_;
        out_ += char(c);
        return true;
      case '(':
        return group();
      case '*':
      case '+':
      case '?':
      case '{':
        return fail("nothing to repeat");
      case '}':
      case ']':
        return fail("lone quantifier bracket");
      case '.':
        ++pos_;
        // Without the s modifier only the four line terminators are excluded.
        out_ += dot_all_ ? kAnyChar : kDot;
        break;
      case '[': {
        ++pos_;
        ClassSet set;
        if (!character_class(set)) return false;
        out_ += expression(std::move(set));
        break;
      }
      case '\\':
        // \b and \B pass through as assertions and, like anchors, take no quantifier.
        if (peek(1) == 'b' || peek(1) == 'B') {
          out_ += '\\';
          out_ += char(peek(1));
          pos_ += 2;
          return true;
        }
        ++pos_;
        if (!atom_escape()) return false;
        break;
      default:
        // Alphanumerics are written as they are and everything else in hex, so no PCRE2
        // metacharacter can arise.
        out_ += literal(next_code_point());
    }
    return quantifier();
  }

  // PCRE2 refuses deeper nesting anyway; stopping here also bounds the
  // recursion of this parser.
  static constexpr int kMaxNesting = 250;

  // start marks where this group's output begins, so the callout wrapper can be inserted around it
  // afterwards.
  bool group() {
    if (++nesting_ > kMaxNesting) return fail("parentheses are too deeply nested");
    bool quantifiable = true;
    std::size_t start = out_.size();
    int capture_number = 0;
    const bool outer_dot_all = dot_all_;
    if (starts_with("(?=") || starts_with("(?!")) {
      out_ += src_.substr(pos_, 3);
      pos_ += 3;
      // Lookarounds take no quantifier; one that follows reaches term() and fails there.
      quantifiable = false;
    } else if (starts_with("(?<=") || starts_with("(?<!")) {
      out_ += src_.substr(pos_, 4);
      pos_ += 4;
      quantifiable = false;
    } else if (starts_with("(?:")) {
      out_ += "(?:";
      pos_ += 3;
    } else if (starts_with("(?<")) {
      pos_ += 3;
      capture_number = ++captures_opened_;
      if (!group_name_definition()) return false;
    } else if (starts_with("(?")) {
      pos_ += 2;
      if (!modifiers()) return false;
    } else {
      ++pos_;
      out_ += '(';
      capture_number = ++captures_opened_;
    }
    if (!disjunction()) return false;
    if (peek() != ')') return fail("unterminated group");
    ++pos_;
    out_ += ')';
    // Restoring dot_all_ confines a (?s: ... ) modifier to its own group.
    dot_all_ = outer_dot_all;
    --nesting_;
    // "(a?)?" becomes "(?:(a?)(?C{1}))?": a nonzero callout result fails the iteration at that
    // point, so the matcher backtracks to skipping it.
    if (capture_number && quantifier_may_skip()) {
      // ECMAScript rejects an optional iteration that matches the empty
      // string (the group stays undefined); PCRE2 would keep it. The callout
      // fails such an iteration.
      out_.insert(start, "(?:");
      out_ += "(?C{" + std::to_string(capture_number) + "}))";
    }
    return quantifiable ? quantifier() : true;
  }

  // Whether the quantifier that follows has a minimum of zero.
  bool quantifier_may_skip() const {
    // True for '?', '*', or a brace quantifier whose minimum is all zeros such as "{0}", "{0,3}"
    // or "{00}"; "{1}" and '+' give false.
    if (peek() == '?' || peek() == '*') return true;
    if (peek() != '{') return false;
    std::size_t i = 1;
    bool digits = false;
    while (peek(i) >= '0' && peek(i) <= '9') {
      if (peek(i) != '0') return false;
      digits = true;
      ++i;
    }
    return digits;
  }

  // (?<name> with an ECMAScript identifier; PCRE2 only takes ASCII names, so
  // every group gets a generated one.
  bool group_name_definition() {
    std::string name;
    if (!group_name(name)) return false;
    // Definitions must come in the order prescan recorded them, so nK here agrees with the index
    // that \k<name> looks up.
    if (next_named_group_ >= group_names_.size() || group_names_[next_named_group_] != name) {
      return fail("invalid capture group name");
    }
    out_ += "(?<n" + std::to_string(next_named_group_++) + ">";
    return true;
  }

  // Reads "name>" (the '<' already consumed).
  bool group_name(std::string& name) {
    std::size_t start = pos_;
    bool first = true;
    while (!at_end() && peek() != '>') {
      char32_t c = next_code_point();
      // The first character must be ID_Start, later ones ID_Continue, ZWNJ or ZWJ; '$' and '_' are
      // allowed anywhere.
      bool valid = c == '$' || c == '_' ||
                   (first ? u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START)
                          : (c == 0x200C || c == 0x200D ||
                             u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE)));
      if (!valid) return fail("invalid capture group name");
      first = false;
    }
    // An empty name or a missing '>' fails.
    if (at_end() || first) return fail("invalid capture group name");
    name = std::string(src_.substr(start, pos_ - start));
    ++pos_;  // '>'
    return true;
  }

  // (?ims-ims: ... ) modifier groups; the "(?" is consumed.
  bool modifiers() {
    std::string on, off;
    std::string* current = &on;
    while (!at_end() && peek() != ':') {
      int c = peek();
      // One '-' switches to the list of disabled flags; each of i, m and s may appear once across
      // both lists.
      if (c == '-' && current == &on) {
        current = &off;
      } else if ((c == 'i' || c == 'm' || c == 's') && on.find(char(c)) == std::string::npos &&
                 off.find(char(c)) == std::string::npos) {
        *current += char(c);
      } else {
        return fail("invalid group");
      }
      ++pos_;
    }
    // "(?-:" names no flag and fails; for "(?s-i:x)" dot_all_ becomes true and the output starts
    // "(?-i:".
    if (at_end() || (current == &off && on.empty() && off.empty())) return fail("invalid group");
    ++pos_;
    // '.' is translated by hand, so 's' is tracked here rather than passed on.
    if (on.find('s') != std::string::npos) dot_all_ = true;
    if (off.find('s') != std::string::npos) dot_all_ = false;
    std::erase(on, 's');
    std::erase(off, 's');
    out_ += "(?" + on + (off.empty() ? "" : "-" + off) + ":";
    return true;
  }

  bool quantifier() {
    int c = peek();
    if (c == '*' || c == '+' || c == '?') {
      out_ += char(c);
      ++pos_;
    } else if (c == '{') {
      ++pos_;
      // A brace quantifier needs a minimum, so "{,5}" fails.
      std::string min = digits(), max;
      bool has_comma = false;
      if (min.empty()) return fail("incomplete quantifier");
      if (peek() == ',') {
        has_comma = true;
        ++pos_;
        max = digits();
      }
      if (peek() != '}') return fail("incomplete quantifier");
      ++pos_;
      // Leading zeros are stripped so that length, then text, orders the numbers: "{010,9}"
      // compares "10" with "9" and fails.
      auto number = [](const std::string& s) {
        std::size_t nz = s.find_first_not_of('0');
        return nz == std::string::npos ? std::string("0") : s.substr(nz);
      };
      min = number(min);
      if (!max.empty()) max = number(max);
      if (!max.empty() && (min.size() > max.size() || (min.size() == max.size() && min > max))) {
        return fail("numbers out of order in {} quantifier");
      }
      // PCRE2 caps repeat counts at 65535.
      if (min.size() > 5 || max.size() > 5 || std::stoul(min) > 65535 ||
          (!max.empty() && std::stoul(max) > 65535)) {
        return fail("quantifier too large");
      }
      // "{3,}" keeps its comma with an empty maximum, meaning unbounded.
      out_ += "{" + min + (has_comma ? "," + max : "") + "}";
    } else {
      return true;
    }
    // A trailing '?' makes the quantifier lazy.
    if (peek() == '?') {
      out_ += '?';
      ++pos_;
    }
    // A second quantifier, as in "a*+" or "a{2}{3}", is rejected.
    if (peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{') {
      return fail("nothing to repeat");
    }
    return true;
  }

  std::string digits() {
    std::size_t start = pos_;
    while (peek() >= '0' && peek() <= '9') ++pos_;
    return std::string(src_.substr(start, pos_ - start));
  }

  // After a backslash outside a class.
  bool atom_escape() {
    int c = peek();
    switch (c) {
      case kEnd:
        return fail("\\ at end of pattern");
      case 'd':
      case 'D':
      case 'w':
      case 'W':
        out_ += '\\';
        out_ += char(c);
        ++pos_;
        return true;
      case 's':
      case 'S':
        // \s and \S become explicit classes over the ECMAScript whitespace list.
        out_ += (c == 's' ? "[" : "[^") + std::string(kWhitespace) + "]";
        ++pos_;
        return true;
      case 'p':
      case 'P': {
        std::string item;
        if (!property(item)) return false;
        out_ += item;
        return true;
      }
      // Names come from prescan, so \k<name> may refer to a group defined later; the output uses
      // the generated name.
      case 'k': {
        ++pos_;
        if (peek() != '<') return fail("invalid named reference");
        ++pos_;
        std::string name;
        if (!group_name(name)) return false;
        auto it = std::find(group_names_.begin(), group_names_.end(), name);
        if (it == group_names_.end()) return fail("invalid named capture referenced");
        out_ += "\\k<n" + std::to_string(it - group_names_.begin()) + ">";
        return true;
      }
      default:
        break;
    }
    // A decimal escape is a back reference and may not exceed the capture count, so "\2" with one
    // group fails; four digits at most keeps stoi in range, and the braces make PCRE2 read exactly
    // this number.
    if (c >= '1' && c <= '9') {
      std::string n = digits();
      if (n.size() > 4 || std::stoi(n) > capture_count_) return fail("invalid escape");
      out_ += "\\g{" + n + "}";
      return true;
    }
    char32_t code_point = 0;
    if (!character_escape(code_point)) return false;
    out_ += literal(code_point);
    return true;
  }

  // CharacterEscape: control escapes, \c, \0, \x, \u and identity escapes.
  bool character_escape(char32_t& result) {
    int c = peek();
    switch (c) {
      case 'f':
        result = 0xC;
        break;
      case 'n':
        result = 0xA;
        break;
      case 'r':
        result = 0xD;
        break;
      case 't':
        result = 0x9;
        break;
      case 'v':
        result = 0xB;
        break;
      // Control letters map by their value modulo 32: 'J' is 74, and 74 % 32 is 10, a line feed;
      // 'j' gives the same.
      case 'c': {
        int letter = peek(1);
        if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) {
          return fail("invalid unicode escape");
        }
        result = letter % 32;
        pos_ += 2;
        return true;
      }
      // "\0" not followed by a digit is NUL; "\01" fails.
      case '0':
        if (peek(1) >= '0' && peek(1) <= '9') return fail("invalid decimal escape");
        result = 0;
        break;
      // Exactly two hex digits: "\x41" is 'A', "\x4" fails.
      case 'x': {
        int h1 = hex_value(peek(1)), h2 = hex_value(peek(2));
        if (h1 < 0 || h2 < 0) return fail("invalid escape");
        result = h1 * 16 + h2;
        pos_ += 3;
        return true;
      }
      case 'u':
        ++pos_;
        return unicode_escape(result);
      default:
        // Identity escapes only for syntax characters and '/', so "\a" fails.
        if (is_syntax_character(c) || c == '/') {
          result = static_cast<char32_t>(c);
          break;
        }
        return fail("invalid escape");
    }
    ++pos_;
    return true;
  }

  // After "\u": XXXX (a surrogate pair may follow as a second \uXXXX) or {X...}.
  bool unicode_escape(char32_t& result) {
    if (peek() == '{') {
      ++pos_;
      char32_t value = 0;
      std::size_t count = 0;
      while (hex_value(peek()) >= 0) {
        value = value * 16 + hex_value(peek());
        if (value > 0x10FFFF) return fail("invalid unicode escape");
        ++pos_;
        ++count;
      }
      if (count == 0 || peek() != '}') return fail("invalid unicode escape");
      ++pos_;
      result = value;
    } else {
      auto four = [&](char32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
          int h = hex_value(peek(i));
          if (h < 0) return false;
          v = v * 16 + h;
        }
        pos_ += 4;
        return true;
      };
      if (!four(result)) return fail("invalid unicode escape");
      if (result >= 0xD800 && result <= 0xDBFF && starts_with("\\u")) {
        std::size_t save = pos_;
        pos_ += 2;
        char32_t low = 0;
        if (four(low) && low >= 0xDC00 && low <= 0xDFFF) {
          result = 0x10000 + ((result - 0xD800) << 10) + (low - 0xDC00);
        } else {
          pos_ = save;
        }
      }
    }
    // Inputs are valid Unicode strings, which hold no lone surrogates; PCRE2
    // in UTF mode cannot even name one.
    if (result >= 0xD800 && result <= 0xDFFF) return fail("lone surrogates are not supported");
    return true;
  }

  // \p{...} / \P{...}, at the letter.
  bool property(std::string& item) {
    bool negated = peek() == 'P';
    ++pos_;
    if (peek() != '{') return fail("invalid property name");
    ++pos_;
    auto word = [&] {
      std::size_t start = pos_;
      while (peek() > 0 && peek() < 128 && (is_ascii_alnum(char32_t(peek())) || peek() == '_')) {
        ++pos_;
      }
      return std::string(src_.substr(start, pos_ - start));
    };
    // Name and value are runs of ASCII letters, digits and '_'.
    std::string name = word(), value;
    bool has_value = false;
    if (peek() == '=') {
      ++pos_;
      has_value = true;
      value = word();
    }
    if (peek() != '}' || name.empty() || (has_value && value.empty())) {
      return fail("invalid property name");
    }
    ++pos_;
    std::string body;
    if (!has_value) {
      // A lone name such as \p{L} is passed to PCRE2 as it is.
      body = name;
    } else if (name == "General_Category" || name == "gc") {
      // gc=Lu becomes \p{Lu} and sc=Greek becomes \p{sc:Greek}; any other property name fails.
      body = value;
    } else if (name == "Script" || name == "sc") {
      body = "sc:" + value;
    } else if (name == "Script_Extensions" || name == "scx") {
      body = "scx:" + value;
    } else {
      return fail("invalid property name");
    }
    item = (negated ? "\\P{" : "\\p{") + body + "}";
    return true;
  }

  // After '[': the class with the Unicode-sets syntax.
  bool character_class(ClassSet& result) {
    if (++nesting_ > kMaxNesting) return fail("character classes are too deeply nested");
    bool negated = false;
    if (peek() == '^') {
      negated = true;
      ++pos_;
    }
    ClassSet inner;
    if (!class_contents(inner)) return false;
    if (peek() != ']') return fail("unterminated character class");
    ++pos_;
    --nesting_;
    if (!negated) {
      result = std::move(inner);
      return true;
    }
    if (!inner.strings.empty()) return fail("negated character class may contain strings");
    // Plain items negate as "[^...]", and "[^]" becomes any character.
    if (inner.alternatives.empty()) {
      result.alternatives.push_back(inner.items.empty() ? std::string(kAnyChar)
                                                        : "[^" + inner.items + "]");
    } else {
      // Otherwise a negative lookahead guards one code point: "[^\S]" gives
      // "(?:(?![^...])[\s\S])".
      result.alternatives.push_back("(?:(?!" + expression(std::move(inner)) + ")" +
                                    std::string(kAnyChar) + ")");
    }
    return true;
  }

  // The first operand decides the kind of class: when "&&" or "--" follows it, the whole class is
  // one set operation of that single kind; otherwise reading starts over as a union with ranges.
  bool class_contents(ClassSet& result) {
    if (peek() == ']') return true;
    std::size_t start = pos_;
    ClassSet first;
    char32_t ignored;
    bool is_char = false;
    if (!class_operand(first, ignored, is_char)) return false;
    if (starts_with("&&") || starts_with("--")) {
      bool intersection = starts_with("&&");
      if (!first.strings.empty()) return fail("class strings in set operations are not supported");
      std::vector<std::string> operands{expression(std::move(first))};
      while (starts_with(intersection ? "&&" : "--")) {
        pos_ += 2;
        // "&&&" is rejected.
        if (intersection && peek() == '&') return fail("invalid set operation in character class");
        ClassSet operand;
        if (!class_operand(operand, ignored, is_char)) return false;
        if (!operand.strings.empty()) {
          return fail("class strings in set operations are not supported");
        }
        operands.push_back(expression(std::move(operand)));
      }
      // Operators cannot be mixed: "[a&&b--c]" stops at "--" and fails.
      if (peek() != ']') return fail("invalid set operation in character class");
      std::string combined = "(?:";
      if (intersection) {
        // Intersection checks every operand but the last by lookahead and then matches the last:
        // "[\w&&[a-z]]" gives "(?:(?=[\w])[\x{61}-\x{7a}])".
        for (std::size_t i = 0; i + 1 < operands.size(); ++i) combined += "(?=" + operands[i] + ")";
        combined += operands.back();
      } else {
        // Subtraction excludes the later operands by negative lookahead and then matches the
        // first: "[\w--\d]" gives "(?:(?![\d])[\w])".
        for (std::size_t i = 1; i < operands.size(); ++i) combined += "(?!" + operands[i] + ")";
        combined += operands.front();
      }
      result.alternatives.push_back(combined + ")");
      return true;
    }
    pos_ = start;
    while (peek() != ']') {
      if (at_end()) return fail("unterminated character class");
      // A set operator after the first operand of a union, as in "[ab--c]", fails.
      if (starts_with("&&") || starts_with("--")) {
        return fail("invalid set operation in character class");
      }
      ClassSet operand;
      char32_t low;
      if (!class_operand(operand, low, is_char)) return false;
      // A range needs a single character on each side: "[a-z]" adds "\x{61}-\x{7a}", and "[a-\d]"
      // fails.
      if (is_char && peek() == '-' && peek(1) != '-') {
        ++pos_;
        ClassSet upper;
        char32_t high;
        if (!class_operand(upper, high, is_char)) return false;
        if (!is_char) return fail("invalid character class");
        if (low > high) return fail("range out of order in character class");
        result.items += hex(low) + "-" + hex(high);
        continue;
      }
      result.merge(std::move(operand));
    }
    return true;
  }

  // ClassSetOperand, or a single character that may start a range.
  bool class_operand(ClassSet& operand, char32_t& character, bool& is_char) {
    is_char = false;
    int c = peek();
    if (c == kEnd) return fail("unterminated character class");
    if (c == '[') {
      ++pos_;
      return character_class(operand);
    }
    if (c == '\\') {
      int d = peek(1);
      switch (d) {
        case 'd':
        case 'D':
        case 'w':
        case 'W':
          operand.items += '\\';
          operand.items += char(d);
          pos_ += 2;
          return true;
        case 's':
          // \s fits in a class body, while \S becomes an alternative because a negated class
          // cannot sit inside one.
          operand.items += kWhitespace;
          pos_ += 2;
          return true;
        case 'S':
          operand.alternatives.push_back("[^" + std::string(kWhitespace) + "]");
          pos_ += 2;
          return true;
        case 'p':
        case 'P': {
          ++pos_;
          std::string item;
          if (!property(item)) return false;
          operand.items += item;
          return true;
        }
        case 'q':
          pos_ += 2;
          return class_strings(operand);
        default:
          break;
      }
    }
    // Anything else is one character; is_char lets class_contents treat it as a possible range
    // start.
    if (!class_set_character(character)) return false;
    is_char = true;
    operand.items += hex(character);
    return true;
  }

  // ClassSetCharacter: a plain character or an escape standing for one.
  bool class_set_character(char32_t& result) {
    int c = peek();
    if (c == kEnd) return fail("unterminated character class");
    if (c == '\\') {
      ++pos_;
      int d = peek();
      // Inside a class "\b" is backspace, U+0008.
      if (d == 'b') {
        ++pos_;
        result = 8;
        return true;
      }
      // Escaped reserved punctuators stand for themselves, e.g. "\-" is '-'.
      if (d > 0 && std::string_view("&-!#%,:;<=>@`~").find(char(d)) != std::string_view::npos) {
        ++pos_;
        result = static_cast<char32_t>(d);
        return true;
      }
      return character_escape(result);
    }
    // These characters must be escaped in a class, so an unescaped "[-a]" or "[a|b]" fails.
    if (c > 0 && std::string_view("()[]{}/-|").find(char(c)) != std::string_view::npos) {
      return fail("invalid character in character class");
    }
    // Doubled punctuators such as "!!" are reserved and fail.
    if (c > 0 && std::string_view("&!#$%*+,.:;<=>?@^`~").find(char(c)) != std::string_view::npos &&
        peek(1) == c) {
      return fail("invalid set operation in character class");
    }
    result = next_code_point();
    return true;
  }

  // \q{abc|d|} after the "\q".
  bool class_strings(ClassSet& operand) {
    if (peek() != '{') return fail("invalid escape");
    ++pos_;
    while (true) {
      std::u32string text;
      // The end of input cannot loop forever here: class_set_character fails on kEnd.
      while (peek() != '|' && peek() != '}') {
        char32_t c;
        if (!class_set_character(c)) return false;
        text += c;
      }
      // One-code-point strings become class items; \q{a|bc|} adds "\x{61}" to the items and keeps
      // "bc" and "" as strings.
      if (text.size() == 1) {
        operand.items += hex(text[0]);
      } else {
        operand.strings.push_back(std::move(text));
      }
      if (peek() == '}') break;
      ++pos_;  // '|'
    }
    ++pos_;
    return true;
  }
};

// Fails the match at this point when the capture named by the callout
// string matched the empty string.
int empty_iteration_callout(pcre2_callout_block* block, void*) {
  // A callout without a string lets the match continue.
  if (!block->callout_string) return 0;
  std::uint32_t group = 0;
  for (PCRE2_SIZE i = 0; i < block->callout_string_length; ++i) {
    group = group * 10 + (block->callout_string[i] - '0');
  }
  // A group not yet set by this match has no offsets to compare, so matching continues.
  if (group >= block->capture_top) return 0;
  // Equal start and end offsets mean the group matched the empty string; returning 1 fails this
  // point.
  return block->offset_vector[2 * group] == block->offset_vector[2 * group + 1] ? 1 : 0;
}

struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

}  // namespace

// Built on first use and shared; PCRE2 runs callouts only through a match context with a callout
// function, so matches of translated patterns pass this one to keep the empty-iteration rule.
pcre2_match_context* ecmascript_match_context() {
  static const std::unique_ptr<pcre2_match_context, MatchContextDeleter> context = [] {
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> created(
        pcre2_match_context_create(nullptr));
    pcre2_set_callout(created.get(), empty_iteration_callout, nullptr);
    return created;
  }();
  return context.get();
}

// Returns PCRE2 source, or no value with the first error message stored in error when it is given.
std::optional<std::string> translate_ecmascript_regexp(std::string_view source,
                                                       std::string* error) {
  return Translator(source).run(error);
}

}  // namespace pivlo::url
