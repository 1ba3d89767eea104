// The basic URL parser: the standard's state machine, state overrides included.
//
// The parser works on UTF-8 bytes rather than decoded code points: every
// percent-encode set contains all non-ASCII code points, so encoding a code
// point and encoding each of its UTF-8 bytes give the same text, and every
// delimiter the state machine looks at is ASCII. Input that is not valid
// UTF-8 is first repaired with U+FFFD, as a string conversion at the API
// boundary would do.
#include <array>
#include <cstddef>
#include <string>

#include "url/encode_sets.h"
#include "url/url.h"

namespace pivlo::url {
namespace {

using namespace detail;

constexpr AsciiSet make_stops(std::string_view chars) {
  AsciiSet s;
  s.add_chars(chars);
  return s;
}
// Code points that end a run of ordinary text in a state; the state machine
// copies everything before them at once.
constexpr AsciiSet kAuthorityStops = make_stops("@/?#");
constexpr AsciiSet kAuthorityStopsSpecial = make_stops("@/?#\\");
constexpr AsciiSet kHostStops = make_stops(":[]/?#");
constexpr AsciiSet kHostStopsSpecial = make_stops(":[]/?#\\");
constexpr AsciiSet kPathStops = make_stops("/?#");
constexpr AsciiSet kPathStopsSpecial = make_stops("/?#\\");
constexpr AsciiSet kPathStopsOverride = make_stops("/");
constexpr AsciiSet kPathStopsSpecialOverride = make_stops("/\\");
constexpr AsciiSet kOpaquePathStops = make_stops("?# ");
constexpr AsciiSet kQueryStops = make_stops("#");
constexpr AsciiSet kNoStops{};

inline bool is_c0_or_space(char ch) { return static_cast<unsigned char>(ch) <= 0x20; }
inline bool is_tab_or_newline(char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; }

// Byte classes that make the input need more than a view: one table lookup
// per byte instead of three comparisons.
constexpr std::uint8_t kTabOrNewline = 1;
constexpr std::uint8_t kNonAscii = 2;
constexpr std::array<std::uint8_t, 256> make_input_byte_classes() {
  std::array<std::uint8_t, 256> classes{};
  classes['\t'] = classes['\n'] = classes['\r'] = kTabOrNewline;
  for (int b = 0x80; b < 0x100; ++b) classes[b] = kNonAscii;
  return classes;
}
constexpr auto kInputByteClass = make_input_byte_classes();

// The parser's input: optionally trimmed of leading and trailing C0 controls
// and spaces, without tabs and newlines, valid UTF-8. Copies only when needed.
std::string_view prepare_input(std::string_view input, bool trim, std::string& storage) {
  if (trim) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  }
  unsigned seen = 0;
  for (char ch : input) seen |= kInputByteClass[static_cast<unsigned char>(ch)];
  const bool has_tab_or_newline = (seen & kTabOrNewline) != 0;
  const bool has_non_ascii = (seen & kNonAscii) != 0;
  if (!has_tab_or_newline && (!has_non_ascii || is_valid_utf8(input))) return input;
  std::string stripped;
  stripped.reserve(input.size());
  for (char ch : input) {
    if (!is_tab_or_newline(ch)) stripped.push_back(ch);
  }
  storage.clear();
  append_repaired_utf8(storage, stripped);
  return storage;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(s[i]) != prefix[i]) return false;
  }
  return true;
}

bool equals_ci(std::string_view s, std::string_view lower) {
  return s.size() == lower.size() && starts_with_ci(s, lower);
}

// ---- Path helpers ----

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ci(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ci(s, ".%2e") || equals_ci(s, "%2e.") || equals_ci(s, "%2e%2e");
}

void shorten_path(Url& url) {
  auto& path = url.path_segments;
  if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
    return;
  }
  if (!path.empty()) path.pop_back();
}

// ---- The state machine ----

enum class Outcome : std::uint8_t { Success, Failure };

class Parser {
 public:
  Parser(std::string_view input, const Url* base, Url& url,
         std::optional<ParseState> state_override)
      : input_(input),
        base_(base),
        url_(url),
        override_(state_override),
        state_(state_override.value_or(ParseState::SchemeStart)) {}

  Outcome run();

 private:
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : kEof;
  }
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? input_.substr(next) : std::string_view{};
  }
  std::string_view from_pointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here < input_.size() ? input_.substr(here) : std::string_view{};
  }
  bool special() const { return is_special_; }
  // The code point at the pointer and the text after it up to the next stop
  // (or the end); moves the pointer to the run's last code point. Saves a
  // trip round the state machine for each ordinary code point.
  std::string_view take_run(const AsciiSet& stops) {
    const auto start = static_cast<std::size_t>(pointer_);
    std::size_t end = start + 1;
    while (end < input_.size() && !stops.contains(static_cast<unsigned char>(input_[end]))) ++end;
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
    return input_.substr(start, end - start);
  }
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    is_special_ = is_special_scheme(url_.scheme);
  }
  bool is_delimiter_for_host(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  std::optional<Outcome> scheme_start(int c);
  std::optional<Outcome> scheme(int c);
  std::optional<Outcome> no_scheme(int c);
  std::optional<Outcome> authority(int c);
  std::optional<Outcome> host(int c);
  std::optional<Outcome> port(int c);
  void file(int c);
  std::optional<Outcome> file_host(int c);
  std::optional<Outcome> path_start(int c);
  void path(int c);
  void opaque_path(int c);
  void query(int c);

  std::string_view input_;
  const Url* base_;
  Url& url_;
  std::optional<ParseState> override_;
  ParseState state_;
  bool is_special_ = false;
  std::ptrdiff_t pointer_ = 0;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

Outcome Parser::run() {
  is_special_ = is_special_scheme(url_.scheme);
  const auto end = static_cast<std::ptrdiff_t>(input_.size());
  for (;; ++pointer_) {
    const int c = at(pointer_);
    std::optional<Outcome> done;
    switch (state_) {
      case ParseState::SchemeStart:
        done = scheme_start(c);
        break;
      case ParseState::Scheme:
        done = scheme(c);
        break;
      case ParseState::NoScheme:
        done = no_scheme(c);
        break;
      case ParseState::SpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state_ = ParseState::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = ParseState::Relative;
          --pointer_;
        }
        break;
      case ParseState::PathOrAuthority:
        if (c == '/') {
          state_ = ParseState::Authority;
        } else {
          state_ = ParseState::Path;
          --pointer_;
        }
        break;
      case ParseState::Relative:
        // Reached with a base only, unless a caller overrides the state.
        if (base_ == nullptr || base_->has_opaque_path) return Outcome::Failure;
        set_scheme(base_->scheme);
        if (c == '/' || (special() && c == '\\')) {
          state_ = ParseState::RelativeSlash;
        } else {
          copy_authority_from_base();
          url_.path_segments = base_->path_segments;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = "";
            state_ = ParseState::Query;
          } else if (c == '#') {
            url_.fragment = "";
            state_ = ParseState::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            shorten_path(url_);
            state_ = ParseState::Path;
            --pointer_;
          }
        }
        break;
      case ParseState::RelativeSlash:
        if (base_ == nullptr) return Outcome::Failure;
        if (special() && (c == '/' || c == '\\')) {
          state_ = ParseState::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = ParseState::Authority;
        } else {
          copy_authority_from_base();
          state_ = ParseState::Path;
          --pointer_;
        }
        break;
      case ParseState::SpecialAuthoritySlashes:
        state_ = ParseState::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;
      case ParseState::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = ParseState::Authority;
          --pointer_;
        }
        break;
      case ParseState::Authority:
        done = authority(c);
        break;
      case ParseState::Host:
      case ParseState::Hostname:
        done = host(c);
        break;
      case ParseState::Port:
        done = port(c);
        break;
      case ParseState::File:
        file(c);
        break;
      case ParseState::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = ParseState::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(from_pointer()) &&
                !base_->path_segments.empty() &&
                is_normalized_windows_drive_letter(base_->path_segments[0])) {
              url_.path_segments.push_back(base_->path_segments[0]);
            }
          }
          state_ = ParseState::Path;
          --pointer_;
        }
        break;
      case ParseState::FileHost:
        done = file_host(c);
        break;
      case ParseState::PathStart:
        done = path_start(c);
        break;
      case ParseState::Path:
        path(c);
        break;
      case ParseState::OpaquePath:
        opaque_path(c);
        break;
      case ParseState::Query:
        query(c);
        break;
      case ParseState::Fragment:
        if (c != kEof) {
          if (!url_.fragment) url_.fragment.emplace();
          append_encoded(*url_.fragment, take_run(kNoStops), encode_set(EncodeSet::Fragment));
        }
        break;
    }
    if (done) return *done;
    if (pointer_ >= end) return Outcome::Success;
  }
}

std::optional<Outcome> Parser::scheme_start(int c) {
  if (is_ascii_alpha(c)) {
    buffer_.push_back(ascii_lower(static_cast<char>(c)));
    state_ = ParseState::Scheme;
  } else if (!override_) {
    state_ = ParseState::NoScheme;
    --pointer_;
  } else {
    return Outcome::Failure;
  }
  return std::nullopt;
}

std::optional<Outcome> Parser::scheme(int c) {
  if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
    buffer_.push_back(ascii_lower(static_cast<char>(c)));
    return std::nullopt;
  }
  if (c == ':') {
    if (override_) {
      const bool buffer_special = is_special_scheme(buffer_);
      if (special() != buffer_special) return Outcome::Success;
      if ((url_.includes_credentials() || url_.port) && buffer_ == "file") {
        return Outcome::Success;
      }
      if (url_.scheme == "file" && url_.host && url_.host->empty()) return Outcome::Success;
    }
    set_scheme(std::move(buffer_));
    buffer_.clear();
    if (override_) {
      if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
      return Outcome::Success;
    }
    if (url_.scheme == "file") {
      state_ = ParseState::File;
    } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
      state_ = ParseState::SpecialRelativeOrAuthority;
    } else if (special()) {
      state_ = ParseState::SpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      state_ = ParseState::PathOrAuthority;
      ++pointer_;
    } else {
      url_.has_opaque_path = true;
      url_.path_segments.assign(1, std::string{});
      state_ = ParseState::OpaquePath;
    }
    return std::nullopt;
  }
  if (!override_) {
    buffer_.clear();
    state_ = ParseState::NoScheme;
    pointer_ = -1;
    return std::nullopt;
  }
  return Outcome::Failure;
}

std::optional<Outcome> Parser::no_scheme(int c) {
  if (base_ == nullptr || (base_->has_opaque_path && c != '#')) return Outcome::Failure;
  if (base_->has_opaque_path) {
    set_scheme(base_->scheme);
    url_.has_opaque_path = true;
    url_.path_segments = base_->path_segments;
    url_.query = base_->query;
    url_.fragment = "";
    state_ = ParseState::Fragment;
  } else {
    state_ = base_->scheme != "file" ? ParseState::Relative : ParseState::File;
    --pointer_;
  }
  return std::nullopt;
}

std::optional<Outcome> Parser::authority(int c) {
  if (c == '@') {
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    const AsciiSet& set = encode_set(EncodeSet::Userinfo);
    for (char ch : buffer_) {
      if (ch == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_encoded(password_token_seen_ ? url_.password : url_.username, ch, set);
    }
    buffer_.clear();
  } else if (is_delimiter_for_host(c)) {
    if (at_sign_seen_ && buffer_.empty()) return Outcome::Failure;
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = ParseState::Host;
  } else {
    buffer_ += take_run(special() ? kAuthorityStopsSpecial : kAuthorityStops);
  }
  return std::nullopt;
}

std::optional<Outcome> Parser::host(int c) {
  if (override_ && url_.scheme == "file") {
    --pointer_;
    state_ = ParseState::FileHost;
  } else if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return Outcome::Failure;
    if (override_ == ParseState::Hostname) return Outcome::Failure;
    auto parsed = parse_host(buffer_, !special());
    if (!parsed) return Outcome::Failure;
    url_.host = std::move(parsed);
    buffer_.clear();
    state_ = ParseState::Port;
  } else if (is_delimiter_for_host(c)) {
    --pointer_;
    if (special() && buffer_.empty()) return Outcome::Failure;
    if (override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) {
      return Outcome::Failure;
    }
    auto parsed = parse_host(buffer_, !special());
    if (!parsed) return Outcome::Failure;
    url_.host = std::move(parsed);
    buffer_.clear();
    state_ = ParseState::PathStart;
    if (override_) return Outcome::Success;
  } else {
    if (c == '[') {
      inside_brackets_ = true;
      buffer_.push_back('[');
    } else if (c == ']') {
      inside_brackets_ = false;
      buffer_.push_back(']');
    } else {
      buffer_ += take_run(special() ? kHostStopsSpecial : kHostStops);
    }
  }
  return std::nullopt;
}

std::optional<Outcome> Parser::port(int c) {
  if (is_ascii_digit(c)) {
    buffer_.push_back(static_cast<char>(c));
    return std::nullopt;
  }
  if (is_delimiter_for_host(c) || override_) {
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (char digit : buffer_) {
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
        if (value > 65535) return Outcome::Failure;
      }
      const auto port = static_cast<std::uint16_t>(value);
      if (default_port(url_.scheme) == port) {
        url_.port.reset();
      } else {
        url_.port = port;
      }
      buffer_.clear();
      if (override_) return Outcome::Success;
    }
    if (override_) return Outcome::Failure;
    state_ = ParseState::PathStart;
    --pointer_;
    return std::nullopt;
  }
  return Outcome::Failure;
}

void Parser::file(int c) {
  set_scheme("file");
  url_.host = "";
  if (c == '/' || c == '\\') {
    state_ = ParseState::FileSlash;
  } else if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    url_.path_segments = base_->path_segments;
    url_.query = base_->query;
    if (c == '?') {
      url_.query = "";
      state_ = ParseState::Query;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = ParseState::Fragment;
    } else if (c != kEof) {
      url_.query.reset();
      if (!starts_with_windows_drive_letter(from_pointer())) {
        shorten_path(url_);
      } else {
        url_.path_segments.clear();
      }
      state_ = ParseState::Path;
      --pointer_;
    }
  } else {
    state_ = ParseState::Path;
    --pointer_;
  }
}

std::optional<Outcome> Parser::file_host(int c) {
  if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
    --pointer_;
    if (!override_ && is_windows_drive_letter(buffer_)) {
      // The drive letter stays in the buffer and becomes the first path segment.
      state_ = ParseState::Path;
    } else if (buffer_.empty()) {
      url_.host = "";
      if (override_) return Outcome::Success;
      state_ = ParseState::PathStart;
    } else {
      auto parsed = parse_host(buffer_, !special());
      if (!parsed) return Outcome::Failure;
      if (*parsed == "localhost") parsed->clear();
      url_.host = std::move(parsed);
      if (override_) return Outcome::Success;
      buffer_.clear();
      state_ = ParseState::PathStart;
    }
  } else {
    buffer_.push_back(static_cast<char>(c));
  }
  return std::nullopt;
}

std::optional<Outcome> Parser::path_start(int c) {
  if (special()) {
    state_ = ParseState::Path;
    if (c != '/' && c != '\\') --pointer_;
  } else if (!override_ && c == '?') {
    url_.query = "";
    state_ = ParseState::Query;
  } else if (!override_ && c == '#') {
    url_.fragment = "";
    state_ = ParseState::Fragment;
  } else if (c != kEof) {
    state_ = ParseState::Path;
    if (c != '/') --pointer_;
  } else if (override_ && !url_.host) {
    url_.path_segments.emplace_back();
  }
  return std::nullopt;
}

void Parser::path(int c) {
  const bool slash = c == '/' || (special() && c == '\\');
  if (c == kEof || slash || (!override_ && (c == '?' || c == '#'))) {
    if (is_double_dot_segment(buffer_)) {
      shorten_path(url_);
      if (!slash) url_.path_segments.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path_segments.emplace_back();
    } else {
      if (url_.scheme == "file" && url_.path_segments.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.path_segments.push_back(std::move(buffer_));
    }
    buffer_.clear();
    if (c == '?') {
      url_.query = "";
      state_ = ParseState::Query;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = ParseState::Fragment;
    }
  } else {
    const AsciiSet& stops = override_ ? (special() ? kPathStopsSpecialOverride : kPathStopsOverride)
                                      : (special() ? kPathStopsSpecial : kPathStops);
    append_encoded(buffer_, take_run(stops), encode_set(EncodeSet::Path));
  }
}

void Parser::opaque_path(int c) {
  // A state override may start here on a record without an opaque path yet.
  if (!url_.has_opaque_path || url_.path_segments.size() != 1) {
    url_.has_opaque_path = true;
    url_.path_segments.resize(1);
  }
  if (c == '?') {
    url_.query = "";
    state_ = ParseState::Query;
  } else if (c == '#') {
    url_.fragment = "";
    state_ = ParseState::Fragment;
  } else if (c == ' ') {
    // A space right before the query or fragment is encoded so that removing
    // those later cannot leave a trailing space in the path.
    const auto rest = remaining();
    if (rest.starts_with('?') || rest.starts_with('#')) {
      url_.path_segments[0] += "%20";
    } else {
      url_.path_segments[0].push_back(' ');
    }
  } else if (c != kEof) {
    append_encoded(url_.path_segments[0], take_run(kOpaquePathStops),
                   encode_set(EncodeSet::C0Control));
  }
}

// Every query is UTF-8 here, so each run is encoded straight into the query
// instead of being collected in the buffer first.
void Parser::query(int c) {
  if (!url_.query) url_.query.emplace();
  if (!override_ && c == '#') {
    url_.fragment = "";
    state_ = ParseState::Fragment;
  } else if (c != kEof) {
    append_encoded(*url_.query, take_run(override_ ? kNoStops : kQueryStops),
                   encode_set(special() ? EncodeSet::SpecialQuery : EncodeSet::Query));
  }
}

}  // namespace

bool basic_parse(std::string_view input, const Url* base, Url& url,
                 std::optional<ParseState> state_override) {
  if (!state_override) url = Url{};
  std::string storage;
  const std::string_view prepared = prepare_input(input, !state_override, storage);
  Parser parser(prepared, base, url, state_override);
  return parser.run() == Outcome::Success;
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  Url url;
  if (!basic_parse(input, base, url)) return std::nullopt;
  return url;
}

std::optional<Url> parse(std::string_view input, std::string_view base) {
  const auto parsed_base = parse(base);
  if (!parsed_base) return std::nullopt;
  return parse(input, &*parsed_base);
}

}  // namespace pivlo::url
