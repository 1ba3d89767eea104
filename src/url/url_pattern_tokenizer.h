// Internal to URL Pattern: the tokenizer of pattern strings, and the code point
// helpers the later steps share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pivlo::url::pattern {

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

// Decodes the code point at `i` of valid UTF-8; `length` receives its byte length.
char32_t decode(std::string_view s, std::size_t i, std::size_t& length);
char32_t first_code_point(std::string_view s);  // 0 for ""
char32_t last_code_point(std::string_view s);   // 0 for ""

bool is_valid_name_code_point(char32_t c, bool first);

// The tokens of `input`, the last one End. A strict tokenizer throws on an
// invalid character; a lenient one makes an InvalidChar token of it.
std::vector<Token> tokenize(std::string_view input, TokenizePolicy policy);

}  // namespace pivlo::url::pattern
