#include "access/glob.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace pivlo::access {

namespace {

// One code point of UTF-8 text; a byte that does not start a valid sequence
// counts as one character of its own, so every label can be matched.
struct CodePoint {
  std::uint32_t value;
  std::size_t length;
};

CodePoint next_code_point(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  std::uint32_t value = 0;
  if (lead < 0x80) return {lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return {lead, 1};
  }
  if (at + length > text.size()) return {lead, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) return {lead, 1};
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length};
}

struct Range {
  std::uint32_t low, high;
};

enum class TokenKind : std::uint8_t { Literal, AnyOne, AnyRun, Class };

struct Token {
  TokenKind kind;
  std::string literal;        // Literal: the bytes to compare
  bool negated = false;       // Class
  std::vector<Range> ranges;  // Class
};

bool class_accepts(const Token& token, std::uint32_t c) {
  bool inside = false;
  for (const Range& r : token.ranges) {
    if (c >= r.low && c <= r.high) {
      inside = true;
      break;
    }
  }
  return inside != token.negated;
}

}  // namespace

struct Glob::Program {
  std::vector<Token> tokens;
};

namespace {

// Parses a class starting just after `[`; returns the index after `]`, or
// nothing when the class is not closed.
std::optional<std::size_t> parse_class(std::string_view pattern, std::size_t at, Token& token) {
  token.kind = TokenKind::Class;
  if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
    token.negated = true;
    ++at;
  }
  bool first = true;
  while (at < pattern.size()) {
    // A `]` in first position is a member, so `[]]` and `[!]]` work.
    if (pattern[at] == ']' && !first) return at + 1;
    first = false;
    const CodePoint low = next_code_point(pattern, at);
    at += low.length;
    Range range{low.value, low.value};
    if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
      const CodePoint high = next_code_point(pattern, at + 1);
      at += 1 + high.length;
      range.high = high.value;
    }
    token.ranges.push_back(range);
  }
  return std::nullopt;
}

bool match_from(const std::vector<Token>& tokens, std::string_view label) {
  std::size_t t = 0, at = 0;
  // Backtracking point of the latest `*`: the token after it and where the
  // run it swallows ends. With no separators one point suffices.
  std::optional<std::size_t> star_token;
  std::size_t star_at = 0;
  while (true) {
    if (t < tokens.size()) {
      const Token& token = tokens[t];
      bool advanced = false;
      switch (token.kind) {
        case TokenKind::AnyRun:
          star_token = ++t;
          star_at = at;
          continue;
        case TokenKind::Literal:
          if (label.substr(at).starts_with(token.literal)) {
            at += token.literal.size();
            advanced = true;
          }
          break;
        case TokenKind::AnyOne:
          if (at < label.size()) {
            at += next_code_point(label, at).length;
            advanced = true;
          }
          break;
        case TokenKind::Class:
          if (at < label.size()) {
            const CodePoint c = next_code_point(label, at);
            if (class_accepts(token, c.value)) {
              at += c.length;
              advanced = true;
            }
          }
          break;
      }
      if (advanced) {
        ++t;
        continue;
      }
    } else if (at == label.size()) {
      return true;
    }
    // Mismatch (or pattern exhausted early): let the last `*` take one more character.
    if (!star_token || star_at >= label.size()) return false;
    star_at += next_code_point(label, star_at).length;
    at = star_at;
    t = *star_token;
  }
}

}  // namespace

std::optional<Glob> Glob::compile(std::string_view pattern) {
  std::vector<Token> tokens;
  bool literal_only = true;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const char c = pattern[at];
    if (c == '*') {
      literal_only = false;
      // Consecutive stars are one run.
      if (tokens.empty() || tokens.back().kind != TokenKind::AnyRun)
        tokens.push_back(Token{TokenKind::AnyRun, {}, false, {}});
      ++at;
    } else if (c == '?') {
      literal_only = false;
      tokens.push_back(Token{TokenKind::AnyOne, {}, false, {}});
      at += next_code_point(pattern, at).length;
    } else if (c == '[') {
      literal_only = false;
      Token token{TokenKind::Class, {}, false, {}};
      const auto end = parse_class(pattern, at + 1, token);
      if (!end) return std::nullopt;
      tokens.push_back(std::move(token));
      at = *end;
    } else {
      if (tokens.empty() || tokens.back().kind != TokenKind::Literal)
        tokens.push_back(Token{TokenKind::Literal, {}, false, {}});
      tokens.back().literal.push_back(c);
      ++at;
    }
  }
  if (literal_only) return Glob(std::string(pattern), nullptr);
  auto program = std::make_shared<Program>();
  program->tokens = std::move(tokens);
  return Glob(std::string(pattern), std::move(program));
}

bool Glob::matches(std::string_view label) const {
  if (!program_) return label == source_;
  return match_from(program_->tokens, label);
}

}  // namespace pivlo::access
