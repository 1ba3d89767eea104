// URL patterns: the tokenizer, the pattern parser, component canonicalisation,
// the constructor-string parser, and compilation of every component into one
// PCRE2 program at construction time.
//
// Internally the standard's TypeError is thrown as PatternError and caught at
// the public entry points, so that the algorithms read like their
// definitions; nothing escapes this file.
#include "url/url_pattern.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "url/url_pattern_regexp.h"

namespace pivlo::url {

namespace {

struct PatternError {
  std::string message;
};

[[noreturn]] void type_error(std::string message) { throw PatternError{std::move(message)}; }

// ---- UTF-8 helpers ----

// Decodes the code point at `i`; `length` receives its byte length. Callers
// only see valid UTF-8 (see to_scalar_values).
char32_t decode(std::string_view s, std::size_t i, std::size_t& length) {
  unsigned char lead = static_cast<unsigned char>(s[i]);
  length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 4;
  if (i + length > s.size()) {
    length = 1;
    return 0xFFFD;
  }
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

// Strings reach the algorithms as Unicode scalar values: ill-formed UTF-8 is
// repaired with U+FFFD, as the API's string conversion would do.
std::string to_scalar_values(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    }
    std::size_t length = b0 >= 0xC2 && b0 <= 0xDF   ? 2
                         : b0 >= 0xE0 && b0 <= 0xEF ? 3
                         : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                                    : 0;
    bool valid = length != 0 && i + length <= s.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      unsigned char b = static_cast<unsigned char>(s[i + k]);
      bool in_range = (b & 0xC0) == 0x80;
      if (k == 1) {
        if (b0 == 0xE0) in_range = b >= 0xA0 && b <= 0xBF;
        if (b0 == 0xED) in_range = b >= 0x80 && b <= 0x9F;
        if (b0 == 0xF0) in_range = b >= 0x90 && b <= 0xBF;
        if (b0 == 0xF4) in_range = b >= 0x80 && b <= 0x8F;
      }
      valid = in_range;
    }
    if (valid) {
      out.append(s.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::optional<std::string> to_scalar_values(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return to_scalar_values(std::string_view(*s));
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// ---- Tokenizer ----

enum class TokenType : std::uint8_t {
  Open,
  Close,
  Regexp,
  Name,
  Char,
  EscapedChar,
  OtherModifier,
  Asterisk,
  End,
  InvalidChar,
};

struct Token {
  TokenType type;
  std::size_t index;  // byte offset in the input
  std::string value;
};

enum class TokenizePolicy : std::uint8_t { Strict, Lenient };

bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$') return true;
  if (first) return c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  return c == 0x200C || c == 0x200D ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  std::vector<Token> run() {
    while (index_ < input_.size()) {
      seek_and_get_next_code_point(index_);
      switch (code_point_) {
        case '*':
          add_token(TokenType::Asterisk);
          continue;
        case '+':
        case '?':
          add_token(TokenType::OtherModifier);
          continue;
        case '\\': {
          if (index_ == input_.size() - 1) {
            tokenizing_error(next_index_, index_);
            continue;
          }
          std::size_t escaped_index = next_index_;
          get_next_code_point();
          add_token(TokenType::EscapedChar, next_index_, escaped_index,
                    next_index_ - escaped_index);
          continue;
        }
        case '{':
          add_token(TokenType::Open);
          continue;
        case '}':
          add_token(TokenType::Close);
          continue;
        case ':':
          name();
          continue;
        case '(':
          regexp();
          continue;
        default:
          add_token(TokenType::Char);
      }
    }
    add_token(TokenType::End, index_, index_, 0);
    return std::move(tokens_);
  }

 private:
  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;

  void get_next_code_point() {
    std::size_t length = 0;
    code_point_ = decode(input_, next_index_, length);
    next_index_ += length;
  }
  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }

  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens_.push_back(
        Token{type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token(TokenType type) { add_token(type, next_index_, index_); }

  void tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::Strict) {
      type_error("Invalid pattern: unexpected character at position " +
                 std::to_string(value_position) + ".");
    }
    add_token(TokenType::InvalidChar, next_position, value_position);
  }

  void name() {
    std::size_t name_position = next_index_;
    std::size_t name_start = name_position;
    while (name_position < input_.size()) {
      seek_and_get_next_code_point(name_position);
      if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
      name_position = next_index_;
    }
    if (name_position <= name_start) {
      tokenizing_error(name_start, index_);
      return;
    }
    add_token(TokenType::Name, name_position, name_start, name_position - name_start);
  }

  void regexp() {
    int depth = 1;
    std::size_t regexp_position = next_index_;
    std::size_t regexp_start = regexp_position;
    bool error = false;
    while (regexp_position < input_.size()) {
      seek_and_get_next_code_point(regexp_position);
      if (code_point_ >= 0x80 || (regexp_position == regexp_start && code_point_ == '?')) {
        error = true;
      } else if (code_point_ == '\\') {
        if (regexp_position == input_.size() - 1) {
          error = true;
        } else {
          get_next_code_point();
          if (code_point_ >= 0x80) {
            error = true;
          } else {
            regexp_position = next_index_;
            continue;
          }
        }
      } else if (code_point_ == ')') {
        if (--depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == '(') {
        ++depth;
        if (regexp_position == input_.size() - 1) {
          error = true;
        } else {
          std::size_t temporary_position = next_index_;
          get_next_code_point();
          if (code_point_ != '?') {
            error = true;
          } else {
            next_index_ = temporary_position;
          }
        }
      }
      if (error) {
        tokenizing_error(regexp_start, index_);
        return;
      }
      regexp_position = next_index_;
    }
    if (depth != 0) {
      tokenizing_error(regexp_start, index_);
      return;
    }
    std::size_t regexp_length = regexp_position - regexp_start - 1;
    if (regexp_length == 0) {
      tokenizing_error(regexp_start, index_);
      return;
    }
    add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
  }
};

std::vector<Token> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

// ---- Parts and the pattern parser ----

enum class PartType : std::uint8_t { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier : std::uint8_t { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type;
  std::string value;
  Modifier modifier = Modifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string delimiter;  // one code point or empty
  std::string prefix;     // one code point or empty
  bool ignore_case = false;
};

const Options kDefaultOptions{};
const Options kHostnameOptions{".", "", false};
const Options kPathnameOptions{"/", "/", false};

constexpr std::string_view kFullWildcardRegexp = ".*";

using EncodingCallback = std::string (*)(std::string_view);

std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

std::string segment_wildcard_regexp(const Options& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::string_view modifier_string(Modifier modifier) {
  switch (modifier) {
    case Modifier::ZeroOrMore:
      return "*";
    case Modifier::Optional:
      return "?";
    case Modifier::OneOrMore:
      return "+";
    case Modifier::None:
      break;
  }
  return "";
}

class PatternParser {
 public:
  PatternParser(std::string_view input, const Options& options, EncodingCallback encode)
      : tokens_(tokenize(input, TokenizePolicy::Strict)),
        encode_(encode),
        options_(options),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  std::vector<Part> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::Char);
      const Token* name_token = try_consume(TokenType::Name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : "";
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        maybe_add_part_from_pending_fixed_value();
        const Token* modifier = try_consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard, "", modifier);
        continue;
      }
      const Token* fixed_token = char_token ? char_token : try_consume(TokenType::EscapedChar);
      if (fixed_token) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      if (try_consume(TokenType::Open)) {
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::Name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        consume_required(TokenType::Close);
        const Token* modifier = try_consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier);
        continue;
      }
      maybe_add_part_from_pending_fixed_value();
      consume_required(TokenType::End);
    }
    return std::move(parts_);
  }

 private:
  std::vector<Token> tokens_;
  EncodingCallback encode_;
  const Options& options_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::unordered_set<std::string> names_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;

  const Token* try_consume(TokenType type) {
    const Token& next = tokens_[index_];
    if (next.type != type) return nullptr;
    ++index_;
    return &next;
  }
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::OtherModifier);
    return token ? token : try_consume(TokenType::Asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::Regexp);
    if (!name_token && !token) token = try_consume(TokenType::Asterisk);
    return token;
  }
  const Token& consume_required(TokenType type) {
    const Token* token = try_consume(type);
    if (!token) {
      type_error("Invalid pattern: unexpected token at position " +
                 std::to_string(tokens_[index_].index) + ".");
    }
    return *token;
  }
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::Char);
      if (!token) token = try_consume(TokenType::EscapedChar);
      if (!token) break;
      result += token->value;
    }
    return result;
  }

  void maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return;
    std::string encoded = encode_(pending_fixed_value_);
    pending_fixed_value_.clear();
    parts_.push_back(Part{PartType::FixedText, std::move(encoded), Modifier::None, "", "", ""});
  }

  void add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                const std::string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::None;
    if (modifier_token) {
      modifier = modifier_token->value == "?"   ? Modifier::Optional
                 : modifier_token->value == "*" ? Modifier::ZeroOrMore
                                                : Modifier::OneOrMore;
    }
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::None) {
      pending_fixed_value_ += prefix;
      return;
    }
    maybe_add_part_from_pending_fixed_value();
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty()) return;
      parts_.push_back(Part{PartType::FixedText, encode_(prefix), modifier, "", "", ""});
      return;
    }
    std::string regexp_value;
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::Asterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    PartType type = PartType::Regexp;
    if (regexp_value == segment_wildcard_) {
      type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::FullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = name_token->value;
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    if (!names_.insert(name).second) {
      type_error("Invalid pattern: duplicate group name '" + name + "'.");
    }
    parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name), encode_(prefix),
                          encode_(suffix)});
  }
};

// ---- Regular expression and pattern string generation ----

std::pair<std::string, std::vector<std::string>> generate_regexp(const std::vector<Part>& parts,
                                                                 const Options& options) {
  std::string result = "^";
  std::vector<std::string> names;
  for (const Part& part : parts) {
    std::string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")" + std::string(modifier);
      }
      continue;
    }
    names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::SegmentWildcard) {
      regexp_value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::FullWildcard) {
      regexp_value = kFullWildcardRegexp;
    }
    bool single = part.modifier == Modifier::None || part.modifier == Modifier::Optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        result += "(" + regexp_value + ")" + std::string(modifier);
      } else {
        result += "((?:" + regexp_value + ")" + std::string(modifier) + ")";
      }
      continue;
    }
    std::string prefix = escape_regexp_string(part.prefix);
    std::string suffix = escape_regexp_string(part.suffix);
    if (single) {
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")" + std::string(modifier);
      continue;
    }
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix +
              "(?:" + regexp_value + "))*)" + suffix + ")";
    if (part.modifier == Modifier::ZeroOrMore) result += "?";
  }
  result += "$";
  return {std::move(result), std::move(names)};
}

char32_t first_code_point(std::string_view s) {
  std::size_t length = 0;
  return s.empty() ? 0 : decode(s, 0, length);
}

char32_t last_code_point(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  std::size_t length = 0;
  return decode(s, i, length);
}

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    std::string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        result += escape_pattern_string(part.value);
      } else {
        result += "{" + escape_pattern_string(part.value) + "}" + std::string(modifier);
      }
      continue;
    }
    bool custom_name = !is_ascii_digit(first_code_point(part.name));
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == Modifier::None && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        needs_grouping = is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = is_ascii_digit(first_code_point(next->name));
      }
    }
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::FixedText && !options.prefix.empty() &&
        last_code_point(previous->value) == first_code_point(options.prefix)) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::Regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::FullWildcard) {
      if (!custom_name &&
          (!previous || previous->type == PartType::FixedText ||
           previous->modifier != Modifier::None || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(" + std::string(kFullWildcardRegexp) + ")";
      }
    }
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier;
  }
  return result;
}

// ---- Canonicalisation of component values ----

// The URL the standard parses component values into: https://dummy.invalid/.
Url dummy_url() {
  Url url;
  url.scheme = "https";
  url.host = "dummy.invalid";
  url.path_segments = {""};
  return url;
}

std::string canonicalize_protocol(std::string_view value) {
  if (value.empty()) return {};
  auto url = parse(std::string(value) + "://dummy.test");
  if (!url) type_error("Invalid protocol '" + std::string(value) + "'.");
  return url->scheme;
}

std::string canonicalize_username(std::string_view value) {
  if (value.empty()) return {};
  return percent_encode(value, EncodeSet::Userinfo);
}

std::string canonicalize_password(std::string_view value) {
  if (value.empty()) return {};
  return percent_encode(value, EncodeSet::Userinfo);
}

std::string canonicalize_hostname(std::string_view value) {
  if (value.empty()) return {};
  Url url = dummy_url();
  if (!basic_parse(value, nullptr, url, ParseState::Hostname)) {
    type_error("Invalid hostname '" + std::string(value) + "'.");
  }
  return url.host.value_or("");
}

std::string canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') {
      type_error("Invalid IPv6 hostname '" + std::string(value) + "'.");
    }
    result += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return result;
}

std::string canonicalize_port(std::string_view value, const std::optional<std::string>& protocol) {
  if (value.empty()) return {};
  // A blank record: only a given protocol may make a port its default.
  Url url;
  if (protocol) url.scheme = *protocol;
  if (!basic_parse(value, nullptr, url, ParseState::Port)) {
    type_error("Invalid port '" + std::string(value) + "'.");
  }
  return url.port ? std::to_string(*url.port) : "";
}

std::string canonicalize_port(std::string_view value) {
  return canonicalize_port(value, std::nullopt);
}

std::string canonicalize_pathname(std::string_view value) {
  if (value.empty()) return {};
  bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  Url url = dummy_url();
  url.path_segments.clear();
  if (!basic_parse(modified, nullptr, url, ParseState::PathStart)) {
    type_error("Invalid pathname '" + std::string(value) + "'.");
  }
  std::string result = url.pathname();
  if (!leading_slash) result.erase(0, std::min<std::size_t>(2, result.size()));
  return result;
}

std::string canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return {};
  Url url = dummy_url();
  url.has_opaque_path = true;
  url.path_segments = {""};
  if (!basic_parse(value, nullptr, url, ParseState::OpaquePath)) {
    type_error("Invalid pathname '" + std::string(value) + "'.");
  }
  return url.pathname();
}

std::string canonicalize_search(std::string_view value) {
  if (value.empty()) return {};
  Url url = dummy_url();
  url.query = "";
  if (!basic_parse(value, nullptr, url, ParseState::Query)) {
    type_error("Invalid search '" + std::string(value) + "'.");
  }
  return url.query.value_or("");
}

std::string canonicalize_hash(std::string_view value) {
  if (value.empty()) return {};
  Url url = dummy_url();
  url.fragment = "";
  if (!basic_parse(value, nullptr, url, ParseState::Fragment)) {
    type_error("Invalid hash '" + std::string(value) + "'.");
  }
  return url.fragment.value_or("");
}

// ---- Processing of a URLPatternInit ----

enum class InitType : std::uint8_t { Pattern, Url };

std::string process_base_url_string(std::string_view input, InitType type) {
  return type == InitType::Pattern ? escape_pattern_string(input) : std::string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url || input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

bool is_special_or_empty(const std::optional<std::string>& protocol) {
  return !protocol || protocol->empty() || is_special_scheme(*protocol);
}

UrlPatternInit process_init(const UrlPatternInit& init, InitType type, UrlPatternInit result) {
  std::optional<Url> base;
  if (init.base_url) {
    base = parse(*init.base_url);
    if (!base) type_error("Invalid baseURL '" + *init.base_url + "'.");
    bool p = init.protocol.has_value(), h = init.hostname.has_value(), o = init.port.has_value();
    bool u = init.username.has_value(), w = init.password.has_value();
    bool path = init.pathname.has_value(), s = init.search.has_value();
    if (!p) result.protocol = process_base_url_string(base->scheme, type);
    if (type != InitType::Pattern && !p && !h && !o && !u) {
      result.username = process_base_url_string(base->username, type);
    }
    if (type != InitType::Pattern && !p && !h && !o && !u && !w) {
      result.password = process_base_url_string(base->password, type);
    }
    if (!p && !h) result.hostname = process_base_url_string(base->host.value_or(""), type);
    if (!p && !h && !o) result.port = base->port ? std::to_string(*base->port) : "";
    if (!p && !h && !o && !path) result.pathname = process_base_url_string(base->pathname(), type);
    if (!p && !h && !o && !path && !s) {
      result.search = process_base_url_string(base->query.value_or(""), type);
    }
    if (!p && !h && !o && !path && !s && !init.hash) {
      result.hash = process_base_url_string(base->fragment.value_or(""), type);
    }
  }
  if (init.protocol) {
    std::string_view value = *init.protocol;
    if (value.ends_with(':')) value.remove_suffix(1);
    result.protocol = type == InitType::Pattern ? std::string(value) : canonicalize_protocol(value);
  }
  if (init.username) {
    result.username =
        type == InitType::Pattern ? *init.username : canonicalize_username(*init.username);
  }
  if (init.password) {
    result.password =
        type == InitType::Pattern ? *init.password : canonicalize_password(*init.password);
  }
  if (init.hostname) {
    result.hostname =
        type == InitType::Pattern ? *init.hostname : canonicalize_hostname(*init.hostname);
  }
  if (init.port) {
    result.port =
        type == InitType::Pattern ? *init.port : canonicalize_port(*init.port, result.protocol);
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    if (base && !base->has_opaque_path && !is_absolute_pathname(pathname, type)) {
      std::string base_path = process_base_url_string(base->pathname(), type);
      std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (type == InitType::Url) {
      pathname = is_special_or_empty(result.protocol) ? canonicalize_pathname(pathname)
                                                      : canonicalize_opaque_pathname(pathname);
    }
    result.pathname = std::move(pathname);
  }
  if (init.search) {
    std::string_view value = *init.search;
    if (value.starts_with('?')) value.remove_prefix(1);
    result.search = type == InitType::Pattern ? std::string(value) : canonicalize_search(value);
  }
  if (init.hash) {
    std::string_view value = *init.hash;
    if (value.starts_with('#')) value.remove_prefix(1);
    result.hash = type == InitType::Pattern ? std::string(value) : canonicalize_hash(value);
  }
  return result;
}

// ---- Compiled components ----

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};

struct Component {
  std::string pattern;
  std::vector<std::string> group_names;
  bool has_regexp_groups = false;
  // The pattern is a lone "*": every input without a line terminator matches.
  bool matches_any = false;
  std::unique_ptr<pcre2_code, CodeDeleter> code;
};

std::unique_ptr<pcre2_code, CodeDeleter> compile_regexp(const std::string& source,
                                                        bool ignore_case) {
  std::string reason;
  auto translated = translate_ecmascript_regexp(source, &reason);
  if (!translated) type_error("Invalid regular expression /" + source + "/: " + reason + ".");
  // ECMAScript: '$' is the very end; a reference to an unset group matches
  // the empty string.
  std::uint32_t flags =
      PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
  if (ignore_case) flags |= PCRE2_CASELESS;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()),
                                   translated->size(), flags, &error_code, &error_offset, nullptr);
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    type_error("Invalid regular expression /" + source +
               "/: " + reinterpret_cast<const char*>(message) + ".");
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // interpreted matching if JIT is unavailable
  return std::unique_ptr<pcre2_code, CodeDeleter>(code);
}

Component compile_component(std::string_view input, EncodingCallback encode,
                            const Options& options) {
  std::vector<Part> parts = PatternParser(input, options, encode).run();
  auto [regexp, names] = generate_regexp(parts, options);
  Component component;
  component.code = compile_regexp(regexp, options.ignore_case);
  component.pattern = generate_pattern_string(parts, options);
  component.group_names = std::move(names);
  component.has_regexp_groups = std::any_of(
      parts.begin(), parts.end(), [](const Part& p) { return p.type == PartType::Regexp; });
  component.matches_any = parts.size() == 1 && parts[0].type == PartType::FullWildcard &&
                          parts[0].modifier == Modifier::None && parts[0].prefix.empty() &&
                          parts[0].suffix.empty();
  return component;
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// '.' in the full wildcard stops at these, as in ECMAScript.
bool has_line_terminator(std::string_view s) {
  return s.find_first_of("\n\r") != std::string_view::npos ||
         s.find("\xE2\x80\xA8") != std::string_view::npos ||
         s.find("\xE2\x80\xA9") != std::string_view::npos;
}

// Whole-string match (the generated expressions are anchored at both ends).
// Without `need_groups` a lone "*" is decided without running the program.
bool matches(const Component& component, std::string_view input, pcre2_match_data* data,
             bool need_groups = true) {
  if (!need_groups && component.matches_any) return !has_line_terminator(input);
  int rc = pcre2_match(component.code.get(), reinterpret_cast<PCRE2_SPTR>(input.data()),
                       input.size(), 0, 0, data, ecmascript_match_context());
  return rc >= 0;  // match limits and other failures count as no match
}

bool matches_special_scheme(const Component& protocol) {
  MatchData data(pcre2_match_data_create(1, nullptr));
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (matches(protocol, scheme, data.get())) return true;
  }
  return false;
}

// ---- Constructor string parser ----

class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::string_view input)
      : input_(input), tokens_(tokenize(input, TokenizePolicy::Lenient)) {}

  UrlPatternInit run() {
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::End) {
        if (state_ == State::Init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else {
            change_state(State::Pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::Authority) {
          rewind_and_set_state(State::Hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::Done, 0);
        break;
      }
      if (tokens_[token_index_].type == TokenType::Open) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      step();
      token_index_ += token_increment_;
    }
    if (result_.hostname && !result_.port) result_.port = "";
    return std::move(result_);
  }

 private:
  enum class State : std::uint8_t {
    Init,
    Protocol,
    Authority,
    Username,
    Password,
    Hostname,
    Port,
    Pathname,
    Search,
    Hash,
    Done,
  };

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  int group_depth_ = 0;
  int hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::Init;

  void step() {
    switch (state_) {
      case State::Init:
        if (is_protocol_suffix()) rewind_and_set_state(State::Protocol);
        break;
      case State::Protocol:
        if (is_protocol_suffix()) {
          compute_protocol_matches_special_scheme();
          State next = State::Pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next = State::Authority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next = State::Authority;
          }
          change_state(next, skip);
        }
        break;
      case State::Authority:
        if (is_identity_terminator()) {
          rewind_and_set_state(State::Username);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::Hostname);
        }
        break;
      case State::Username:
        if (is_password_prefix()) {
          change_state(State::Password, 1);
        } else if (is_identity_terminator()) {
          change_state(State::Hostname, 1);
        }
        break;
      case State::Password:
        if (is_identity_terminator()) change_state(State::Hostname, 1);
        break;
      case State::Hostname:
        if (is_ipv6_open()) {
          ++hostname_ipv6_bracket_depth_;
        } else if (is_ipv6_close()) {
          --hostname_ipv6_bracket_depth_;
        } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
          change_state(State::Port, 1);
        } else if (is_pathname_start()) {
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Port:
        if (is_pathname_start()) {
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Pathname:
        if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Search:
        if (is_hash_prefix()) change_state(State::Hash, 1);
        break;
      case State::Hash:
      case State::Done:
        break;
    }
  }

  std::optional<std::string>* field(State state) {
    switch (state) {
      case State::Protocol:
        return &result_.protocol;
      case State::Username:
        return &result_.username;
      case State::Password:
        return &result_.password;
      case State::Hostname:
        return &result_.hostname;
      case State::Port:
        return &result_.port;
      case State::Pathname:
        return &result_.pathname;
      case State::Search:
        return &result_.search;
      case State::Hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  void change_state(State new_state, std::size_t skip) {
    if (auto* target = field(state_)) *target = make_component_string();
    if (state_ != State::Init && new_state != State::Done) {
      bool before_host = state_ == State::Protocol || state_ == State::Authority ||
                         state_ == State::Username || state_ == State::Password;
      bool before_path = before_host || state_ == State::Hostname || state_ == State::Port;
      if (before_host &&
          (new_state == State::Port || new_state == State::Pathname || new_state == State::Search ||
           new_state == State::Hash) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      if (before_path && (new_state == State::Search || new_state == State::Hash) &&
          !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if ((before_path || state_ == State::Pathname) && new_state == State::Hash &&
          !result_.search) {
        result_.search = "";
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }

  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    TokenType previous = safe_token(token_index_ - 1).type;
    return !(previous == TokenType::Name || previous == TokenType::Regexp ||
             previous == TokenType::Close || previous == TokenType::Asterisk);
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }

  std::string make_component_string() const {
    std::size_t start = safe_token(component_start_).index;
    std::size_t end = tokens_[token_index_].index;
    return std::string(input_.substr(start, end - start));
  }

  void compute_protocol_matches_special_scheme() {
    Component protocol =
        compile_component(make_component_string(), canonicalize_protocol, kDefaultOptions);
    if (matches_special_scheme(protocol)) protocol_matches_special_scheme_ = true;
  }
};

bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

UrlPatternInit sanitized(const UrlPatternInit& init) {
  return UrlPatternInit{to_scalar_values(init.protocol), to_scalar_values(init.username),
                        to_scalar_values(init.password), to_scalar_values(init.hostname),
                        to_scalar_values(init.port),     to_scalar_values(init.pathname),
                        to_scalar_values(init.search),   to_scalar_values(init.hash),
                        to_scalar_values(init.base_url)};
}

// The eight component values an input is matched with.
struct Values {
  std::array<std::string, 8> text;
};

Values values_of(const Url& url) {
  return Values{{url.scheme, url.username, url.password, url.host.value_or(""), url.port_string(),
                 url.pathname(), url.query.value_or(""), url.fragment.value_or("")}};
}

}  // namespace

struct UrlPattern::Impl {
  // protocol, username, password, hostname, port, pathname, search, hash
  std::array<Component, 8> components;
  std::size_t max_groups = 0;

  MatchData match_data() const {
    return MatchData(pcre2_match_data_create(static_cast<std::uint32_t>(max_groups + 1), nullptr));
  }

  bool test(const Values& values) const {
    MatchData data = match_data();
    for (std::size_t i = 0; i < components.size(); ++i) {
      if (!matches(components[i], values.text[i], data.get(), false)) return false;
    }
    return true;
  }

  std::optional<UrlPatternResult> exec(const Values& values) const {
    MatchData data = match_data();
    UrlPatternResult result;
    ComponentResult* outputs[] = {&result.protocol, &result.username, &result.password,
                                  &result.hostname, &result.port,     &result.pathname,
                                  &result.search,   &result.hash};
    for (std::size_t i = 0; i < components.size(); ++i) {
      const Component& component = components[i];
      const std::string& input = values.text[i];
      if (!matches(component, input, data.get())) return std::nullopt;
      PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
      std::uint32_t pairs = pcre2_get_ovector_count(data.get());
      ComponentResult& out = *outputs[i];
      out.input = input;
      for (std::size_t g = 0; g < component.group_names.size(); ++g) {
        std::optional<std::string> value;
        if (g + 1 < pairs && ovector[2 * (g + 1)] != PCRE2_UNSET) {
          value =
              input.substr(ovector[2 * (g + 1)], ovector[2 * (g + 1) + 1] - ovector[2 * (g + 1)]);
        }
        out.groups.emplace_back(component.group_names[g], std::move(value));
      }
    }
    return result;
  }
};

namespace {

std::shared_ptr<const UrlPattern::Impl> build(const UrlPatternInit& init,
                                              UrlPatternOptions options) {
  UrlPatternInit processed = process_init(init, InitType::Pattern, {});
  for (auto* field :
       {&processed.protocol, &processed.username, &processed.password, &processed.hostname,
        &processed.port, &processed.pathname, &processed.search, &processed.hash}) {
    if (!*field) *field = "*";
  }
  if (is_special_scheme(*processed.protocol)) {
    auto port = default_port(*processed.protocol);
    if (port && *processed.port == std::to_string(*port)) processed.port = "";
  }
  auto impl = std::make_shared<UrlPattern::Impl>();
  auto& c = impl->components;
  c[0] = compile_component(*processed.protocol, canonicalize_protocol, kDefaultOptions);
  c[1] = compile_component(*processed.username, canonicalize_username, kDefaultOptions);
  c[2] = compile_component(*processed.password, canonicalize_password, kDefaultOptions);
  c[3] = hostname_pattern_is_ipv6(*processed.hostname)
             ? compile_component(*processed.hostname, canonicalize_ipv6_hostname, kHostnameOptions)
             : compile_component(*processed.hostname, canonicalize_hostname, kHostnameOptions);
  c[4] = compile_component(*processed.port, canonicalize_port, kDefaultOptions);
  Options compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  if (matches_special_scheme(c[0])) {
    Options path_options = kPathnameOptions;
    path_options.ignore_case = options.ignore_case;
    c[5] = compile_component(*processed.pathname, canonicalize_pathname, path_options);
  } else {
    c[5] = compile_component(*processed.pathname, canonicalize_opaque_pathname, compile_options);
  }
  c[6] = compile_component(*processed.search, canonicalize_search, compile_options);
  c[7] = compile_component(*processed.hash, canonicalize_hash, compile_options);
  for (const Component& component : c) {
    std::uint32_t captures = 0;
    pcre2_pattern_info(component.code.get(), PCRE2_INFO_CAPTURECOUNT, &captures);
    impl->max_groups = std::max<std::size_t>(impl->max_groups, captures);
  }
  return impl;
}

template <typename F>
auto guarded(std::string* error, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const PatternError& e) {
    if (error) *error = e.message;
    return std::nullopt;
  }
}

// Component values of a string input, or nothing when it does not parse.
std::optional<Values> values_of(std::string_view input, std::optional<std::string_view> base_url) {
  std::optional<Url> base;
  if (base_url) {
    base = parse(to_scalar_values(*base_url));
    if (!base) return std::nullopt;
  }
  auto url = parse(to_scalar_values(input), base ? &*base : nullptr);
  if (!url) return std::nullopt;
  return values_of(*url);
}

std::optional<Values> values_of(const UrlPatternInit& input) {
  try {
    UrlPatternInit r = process_init(sanitized(input), InitType::Url,
                                    UrlPatternInit{"", "", "", "", "", "", "", "", {}});
    return Values{{*r.protocol, *r.username, *r.password, *r.hostname, *r.port, *r.pathname,
                   *r.search, *r.hash}};
  } catch (const PatternError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<UrlPatternInit> parse_constructor_string(std::string_view input, std::string* error) {
  return guarded(error, [&]() -> std::optional<UrlPatternInit> {
    return ConstructorStringParser(to_scalar_values(input)).run();
  });
}

std::optional<UrlPattern> UrlPattern::create(std::string_view constructor_string,
                                             std::optional<std::string_view> base_url,
                                             UrlPatternOptions options, std::string* error) {
  return guarded(error, [&]() -> std::optional<UrlPattern> {
    std::string input = to_scalar_values(constructor_string);
    UrlPatternInit init = ConstructorStringParser(input).run();
    if (!base_url && !init.protocol) {
      type_error("Relative constructor string '" + input + "' must have a base URL.");
    }
    if (base_url) init.base_url = to_scalar_values(*base_url);
    return UrlPattern(build(init, options));
  });
}

std::optional<UrlPattern> UrlPattern::create(const UrlPatternInit& init, UrlPatternOptions options,
                                             std::string* error) {
  return guarded(error, [&]() -> std::optional<UrlPattern> {
    return UrlPattern(build(sanitized(init), options));
  });
}

bool UrlPattern::test(const Url& url) const { return impl_->test(values_of(url)); }

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  auto values = values_of(input, base_url);
  return values && impl_->test(*values);
}

bool UrlPattern::test(const UrlPatternInit& input) const {
  auto values = values_of(input);
  return values && impl_->test(*values);
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  auto values = values_of(input, base_url);
  if (!values) return std::nullopt;
  auto result = impl_->exec(*values);
  if (result) {
    result->inputs.emplace_back(std::string(input));
    if (base_url) result->inputs.emplace_back(std::string(*base_url));
  }
  return result;
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  auto values = values_of(input);
  if (!values) return std::nullopt;
  auto result = impl_->exec(*values);
  if (result) result->inputs.emplace_back(input);
  return result;
}

const std::string& UrlPattern::protocol() const { return impl_->components[0].pattern; }
const std::string& UrlPattern::username() const { return impl_->components[1].pattern; }
const std::string& UrlPattern::password() const { return impl_->components[2].pattern; }
const std::string& UrlPattern::hostname() const { return impl_->components[3].pattern; }
const std::string& UrlPattern::port() const { return impl_->components[4].pattern; }
const std::string& UrlPattern::pathname() const { return impl_->components[5].pattern; }
const std::string& UrlPattern::search() const { return impl_->components[6].pattern; }
const std::string& UrlPattern::hash() const { return impl_->components[7].pattern; }

bool UrlPattern::has_regexp_groups() const {
  return std::any_of(impl_->components.begin(), impl_->components.end(),
                     [](const Component& c) { return c.has_regexp_groups; });
}

UrlPattern::UrlPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::UrlPattern(const UrlPattern&) = default;
UrlPattern& UrlPattern::operator=(const UrlPattern&) = default;
UrlPattern::~UrlPattern() = default;

}  // namespace pivlo::url
