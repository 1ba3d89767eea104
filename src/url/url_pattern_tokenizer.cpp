// The URL Pattern tokenizer: a pattern string as a list of tokens.
#include "url/url_pattern_tokenizer.h"

#include <unicode/uchar.h>

#include "url/url_pattern_error.h"

namespace pivlo::url::pattern {

// Callers only see valid UTF-8: every input is repaired on the way in.
char32_t decode(std::string_view s, std::size_t i, std::size_t& length) {
  unsigned char lead = static_cast<unsigned char>(s[i]);
  // The lead byte alone sets the length: below 0x80 is one byte, 110xxxxx two, 1110xxxx three,
  // anything else four. For example, "é" is C3 A9, and 0xC3 >> 5 is 6, so the length is 2.
  length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 4;
  // A sequence cut off by the end of the input yields U+FFFD and consumes one byte, so a caller
  // stepping by `length` always advances.
  if (i + length > s.size()) {
    length = 1;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and 0x07 for
  // four. Continuing the example, 0xC3 & 0x1F is 3, and (3 << 6) | (0xA9 & 0x3F) gives 0xE9.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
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

bool is_valid_name_code_point(char32_t c, bool first) {
  // '$' is accepted in any position. The first code point may also be '_' or ID_Start, and later
  // ones may be ZWNJ, ZWJ or ID_Continue.
  if (c == '$') return true;
  if (first) return c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  return c == 0x200C || c == 0x200D ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

namespace {

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  // Each branch ends in add_token, or in a helper that calls it, and that moves index_ forward, so
  // the loop always makes progress. The list always ends with an End token placed at the input's
  // length.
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
          // A backslash in the last byte has nothing to escape, so it becomes an InvalidChar under
          // the lenient policy.
          if (index_ == input_.size() - 1) {
            tokenizing_error(next_index_, index_);
            continue;
          }
          // The token keeps only the escaped code point, without the backslash, while its index is
          // the backslash's offset. For example, \+ at offset 3 gives EscapedChar "+" at 3.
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

  // Records the token at the current index_ before moving index_ to next_position. Every token's
  // index is therefore where its source text began, which is not always where its value starts.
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

  // Under the lenient policy, the text from value_position up to next_position becomes an
  // InvalidChar token, and scanning resumes at next_position.
  void tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::Strict) {
      type_error("Invalid pattern: unexpected character at position " +
                 std::to_string(value_position) + ".");
    }
    add_token(TokenType::InvalidChar, next_position, value_position);
  }

  // Collects the longest run of name code points after ':'. For example, ":id/" yields Name "id"
  // at the colon's offset. An empty run makes the colon alone an InvalidChar.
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

  // Scans a regexp group up to its matching ')', counting nested parentheses in depth. Only ASCII
  // is allowed, a '?' may not open the group, and every nested '(' must be followed by '?'. Any
  // failure marks just the opening '(' as invalid and resumes right after it.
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
          // Peeks at the code point after a nested '(' and then rewinds, so the '?' is scanned
          // again as an ordinary character on the next pass.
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
    // Leaves out the closing ')'. For "(\d+)" at offset 0, regexp_start is 1, the loop stops at 5,
    // and the length is 5 - 1 - 1 = 3, giving "\d+". An empty group "()" has length 0 and is
    // rejected.
    std::size_t regexp_length = regexp_position - regexp_start - 1;
    if (regexp_length == 0) {
      tokenizing_error(regexp_start, index_);
      return;
    }
    add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
  }
};

}  // namespace

std::vector<Token> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace pivlo::url::pattern
