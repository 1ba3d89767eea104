// The URL Pattern parser: tokens to the part list of one component.
#include <unordered_set>

#include "url/url_pattern_error.h"
#include "url/url_pattern_parts.h"
#include "url/url_pattern_tokenizer.h"

namespace pivlo::url::pattern {
namespace {

// Consumes strict tokens left to right; runs of literal characters gather in pending_fixed_value_
// and are flushed, encoded, as one FixedText part before any other part is added, which keeps
// parts in source order.
class PatternParser {
 public:
  PatternParser(std::string_view input, const Options& options, EncodingCallback encode)
      : tokens_(tokenize(input, TokenizePolicy::Strict)),
        encode_(encode),
        options_(options),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  // For "/books/:id?" under pathname options, "/books" collects as fixed text, then the '/'
  // followed by Name "id" matches the options' prefix, so "/books" is flushed and part "id" gets
  // prefix "/" and the Optional modifier.
  std::vector<Part> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::Char);
      const Token* name_token = try_consume(TokenType::Name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : "";
        // A preceding character other than the options' prefix stays fixed text; under hostname
        // options, whose prefix is empty, the '.' in "a.:b" joins "a".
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
      // A group "{prefix :name(regexp) suffix}" with an optional modifier after the closing brace.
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
      // Only the end may appear here; any other token is a type error naming its input position.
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
  // After a name, '*' is left for try_consume_modifier, so ":a*" is a repeated name, not a name
  // then a wildcard.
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
  // Collects the literal text inside braces, such as the "/" in "{/:id}", stopping at the first
  // token that is not a character.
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
    // Groups holding only text: "{abc}" merges into the surrounding fixed text, "{abc}?" becomes
    // its own FixedText part with the modifier, and "{}?" adds nothing.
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
    // A regexp identical to the segment or full wildcard is stored as that wildcard with an empty
    // value, so ":a([^\/]+?)" and ":a" give the same part under pathname options.
    PartType type = PartType::Regexp;
    if (regexp_value == segment_wildcard_) {
      type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::FullWildcard;
      regexp_value.clear();
    }
    // Unnamed parts are numbered 0, 1, 2 in order; every name, given or generated, must be unique
    // in the pattern.
    std::string name;
    if (name_token) {
      name = name_token->value;
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    if (!names_.insert(name).second) {
      type_error("Invalid pattern: duplicate group name '" + name + "'.");
    }
    // Prefix and suffix go through the encoding callback like fixed text.
    parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name), encode_(prefix),
                          encode_(suffix)});
  }
};

}  // namespace

std::vector<Part> parse_pattern_string(std::string_view input, const Options& options,
                                       EncodingCallback encode) {
  return PatternParser(input, options, encode).run();
}

}  // namespace pivlo::url::pattern
