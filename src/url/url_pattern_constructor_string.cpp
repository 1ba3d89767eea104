// The constructor-string parser: a state machine over the lenient tokens.
#include "url/url_pattern_constructor_string.h"

#include "url/url_pattern_canonicalize.h"
#include "url/url_pattern_component.h"
#include "url/url_pattern_tokenizer.h"

namespace pivlo::url::pattern {
namespace {

// Walks the lenient token list once, with state_ naming the URL component being read;
// component_start_ marks that component's first token, and each transition copies the input text
// from there up to the current token into the matching UrlPatternInit field.
class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::string_view input)
      : input_(input), tokens_(tokenize(input, TokenizePolicy::Lenient)) {}

  // Each pass examines tokens_[token_index_] and then advances by token_increment_, reset to 1
  // here; change_state and rewind set it to 0, so the token they land on is examined again in the
  // new state instead of being passed over.
  UrlPatternInit run() {
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::End) {
        // Reaching the end still in Init means no ':' closed a protocol, so the input is relative
        // and its first token decides: "?q" gives search "q", "#x" gives hash "x", and "/a" gives
        // pathname "/a".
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
      // Inside '{' ... '}' no token acts as a delimiter; only the closing token reaches step(),
      // after the depth has dropped.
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
    // A hostname without a port gets an explicit empty port rather than an absent one; "data:foo"
    // arrives here with hostname "" set by change_state, and so also gets port "".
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
  // Counts '[' minus ']' in the hostname, so that in "[::1]:8080" only the ':' after the closing
  // bracket starts the port.
  int hostname_ipv6_bracket_depth_ = 0;
  // Set once the protocol text is found to match a special scheme; it lets "https:host" enter
  // Authority without "//" and makes the implicit pathname "/".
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
          // Without "//" only the ':' is skipped, so "data:foo" reads "foo" as its pathname unless
          // the scheme is special.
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

  // Init, Authority and Done have no slot, so leaving them stores nothing.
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
    // The skip steps over delimiter tokens such as ':', "://", '@', '?' and '#', so they are kept
    // out of the next component's text.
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

  // Delimiters must be literal characters in the token stream; a token with the right text but
  // another type, such as pattern syntax, never ends a component here.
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
  // A '?' of another token type still starts the search unless it follows a token it could modify:
  // "/:id?" keeps the optional name in the pathname, while "/a?b" gives search "b".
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

  // Tokens carry their byte offset in input_, so the text runs from the component's first token to
  // the start of the current one, pattern syntax included and uncanonicalised.
  std::string make_component_string() const {
    std::size_t start = safe_token(component_start_).index;
    std::size_t end = tokens_[token_index_].index;
    return std::string(input_.substr(start, end - start));
  }

  // Compiles the protocol read so far as a pattern with the protocol canonicaliser; a PatternError
  // from it leaves this parser through run().
  void compute_protocol_matches_special_scheme() {
    Component protocol =
        compile_component(make_component_string(), canonicalize_protocol, kDefaultOptions);
    if (matches_special_scheme(protocol)) protocol_matches_special_scheme_ = true;
  }
};

}  // namespace

UrlPatternInit parse_constructor_string(std::string_view input) {
  return ConstructorStringParser(input).run();
}

}  // namespace pivlo::url::pattern
