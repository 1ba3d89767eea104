// The basic URL parser: the standard's state machine, state overrides included.
//
// The parser works on UTF-8 bytes rather than decoded code points: every
// percent-encode set contains all non-ASCII code points, so encoding a code
// point and encoding each of its UTF-8 bytes give the same text, and every
// delimiter the state machine looks at is ASCII. Input that is not valid
// UTF-8 is first repaired with U+FFFD, as a string conversion at the API
// boundary would do.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "url/byte_classes.h"
#include "url/url.h"

namespace pivlo::url {
namespace {

using namespace detail;

// Each stop set is a single class bit of the shared byte table; a stop ends a run of ordinary text
// that a state copies or skips in one go, and the Special variants add the backslash that special
// schemes treat like a slash.
constexpr ByteSet kAuthorityStops = byte_set(ByteClass::AuthorityStop);
constexpr ByteSet kAuthorityStopsSpecial = byte_set(ByteClass::AuthorityStopSpecial);
constexpr ByteSet kHostStops = byte_set(ByteClass::HostStop);
constexpr ByteSet kHostStopsSpecial = byte_set(ByteClass::HostStopSpecial);
constexpr ByteSet kPathStops = byte_set(ByteClass::PathStop);
constexpr ByteSet kPathStopsSpecial = byte_set(ByteClass::PathStopSpecial);
constexpr ByteSet kPathStopsOverride = byte_set(ByteClass::PathStopOverride);
constexpr ByteSet kPathStopsSpecialOverride = byte_set(ByteClass::PathStopSpecialOverride);
constexpr ByteSet kOpaquePathStops = byte_set(ByteClass::OpaquePathStop);
constexpr ByteSet kQueryStops = byte_set(ByteClass::QueryStop);
constexpr ByteSet kSchemeCode = byte_set(ByteClass::SchemeCode);

// Every byte from 0x00 to 0x20; used only to trim the two ends of the input, never inside it.
inline bool is_c0_or_space(char ch) { return static_cast<unsigned char>(ch) <= 0x20; }
// These three bytes are removed from anywhere in the input before parsing, not just from the ends.
inline bool is_tab_or_newline(char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; }

// Whether `input` has a non-ASCII byte, and whether it has a tab or newline,
// looking at eight bytes at a time: a word with neither a high bit nor a byte
// below 0x0E (tab, line feed and carriage return are all below) is skipped
// with two tests; only words that have a low byte are looked at bytewise.
struct InputFacts {
  // Set when any byte has its high bit set; the caller then checks UTF-8 validity.
  bool non_ascii = false;
  bool tab_or_newline = false;
};
// Only full eight-byte words take the word test; a tail of up to seven bytes is checked bytewise.
InputFacts scan_input(std::string_view input) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  InputFacts facts;
  // ORing every word together lets a single high-bit test after the loop answer the non-ASCII
  // question for the whole word-aligned part.
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= input.size(); i += 8) {
    std::uint64_t word;
    // memcpy reads the eight bytes without alignment or aliasing concerns.
    std::memcpy(&word, input.data() + i, sizeof word);
    seen |= word;
    // Some byte is below 0x0E (exact for a byte below 0x80; a high byte sets it too).
    if (((word - kOnes * 0x0E) & ~word & kHigh) != 0) {
      // The word test can also fire on high bytes, so the exact answer comes from checking this
      // word byte by byte.
      for (std::size_t k = i; k < i + 8; ++k) facts.tab_or_newline |= is_tab_or_newline(input[k]);
    }
  }
  // Only the word-aligned prefix is covered here; the tail loop below ORs in the remaining bytes.
  facts.non_ascii = (seen & kHigh) != 0;
  for (; i < input.size(); ++i) {
    facts.non_ascii |= static_cast<unsigned char>(input[i]) >= 0x80;
    facts.tab_or_newline |= is_tab_or_newline(input[i]);
  }
  return facts;
}

// The parser's input: optionally trimmed of leading and trailing C0 controls
// and spaces, without tabs and newlines, valid UTF-8. Copies only when needed.
std::string_view prepare_input(std::string_view input, bool trim, std::string& storage) {
  // Trimming is requested only when there is no state override, so setter input keeps its leading
  // and trailing bytes.
  if (trim) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  }
  const InputFacts facts = scan_input(input);
  // Fast path: the caller's own view is returned uncopied; pure ASCII input skips the validity
  // check, because ASCII is always valid UTF-8.
  if (!facts.tab_or_newline && (!facts.non_ascii || is_valid_utf8(input))) return input;
  // Tabs and newlines are stripped first, then the rest is repaired into `storage`; the returned
  // view points into `storage`, which must outlive it.
  std::string stripped;
  stripped.reserve(input.size());
  for (char ch : input) {
    if (!is_tab_or_newline(ch)) stripped.push_back(ch);
  }
  storage.clear();
  append_repaired_utf8(storage, stripped);
  return storage;
}

// Only `s` is lowercased, so `prefix` must already be lowercase ASCII; for example "%2E" matches
// "%2e".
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
  // Accepts both "c:" and "c|"; the normalized form below accepts only the colon.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// True for "c:", "c:/x" or "c:?q"; false for "c:x" or "cd", so a drive letter counts only when
// followed by the end or a delimiter.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Percent-encoded dots count too, in either letter case, so "%2E" and ".%2e" are treated like "."
// and "..".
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

// A Parser is used for one run: it writes straight into the caller's record, and several states
// share its pointer and buffer.
class Parser {
 public:
  // Without an override the machine starts at SchemeStart; with one it starts in the given state
  // and edits the existing record.
  Parser(std::string_view input, const Url* base, Url& url,
         std::optional<ParseState> state_override)
      : input_(input),
        base_(base),
        url_(url),
        override_(state_override),
        state_(state_override.value_or(ParseState::SchemeStart)) {}

  Outcome run();

 private:
  // Yields the byte as 0 to 255, or kEof for any index outside the input, so the end is seen as a
  // real step of the loop.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : kEof;
  }
  // The text after the pointer, used to peek ahead without moving it.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? input_.substr(next) : std::string_view{};
  }
  // The text from the pointer on, including the current byte.
  std::string_view from_pointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here < input_.size() ? input_.substr(here) : std::string_view{};
  }
  bool special() const { return is_special_; }
  // Moves the pointer over the code point at it and the text after it up to
  // the next stop (or the end), to the run's last code point. Saves a trip
  // round the state machine for each ordinary code point.
  void skip_run(ByteSet stops) {
    // The pointer is left on the run's last byte so that the loop's increment lands on the stop
    // itself.
    std::size_t end = static_cast<std::size_t>(pointer_) + 1;
    while (end < input_.size() && !stops.contains(input_[end])) ++end;
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  }
  // The same run, appended to `out` percent-encoded with `set`.
  void append_run(std::string& out, ByteSet stops, ByteSet set) {
    // append_encoded_until returns the stop's offset or the input size; stepping back one leaves
    // the stop for the next trip round the loop.
    const std::size_t end =
        append_encoded_until(out, input_, static_cast<std::size_t>(pointer_), stops, set);
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  }
  // The input from `start` up to the pointer.
  std::string_view before_pointer(std::size_t start) const {
    // Requires `start` to be no later than the pointer.
    return input_.substr(start, static_cast<std::size_t>(pointer_) - start);
  }
  // Every scheme change goes through here, keeping is_special_ in step with url_.scheme.
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    is_special_ = is_special_scheme(url_.scheme);
  }
  // Backslash ends the host only for special schemes.
  bool is_delimiter_for_host(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }
  // Requires a base; callers check base_ first.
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

  // A view into either the caller's text or run_parser's storage, which must outlive the parser.
  std::string_view input_;
  const Url* base_;
  Url& url_;
  std::optional<ParseState> override_;
  ParseState state_;
  bool is_special_ = false;
  std::ptrdiff_t pointer_ = 0;
  // Shared by the scheme, port, file host and path states; each clears it before handing over.
  std::string buffer_;
  // Once an "@" has been seen, a later "@" is kept as "%40" in the userinfo.
  bool at_sign_seen_ = false;
  // Where the authority's current part and the host begin in the input.
  bool authority_started_ = false;
  std::size_t authority_start_ = 0;
  bool host_started_ = false;
  std::size_t host_start_ = 0;
  // While inside brackets a colon is part of an IPv6 address, not the start of a port.
  bool inside_brackets_ = false;
  // Once a colon has split the userinfo, later userinfo text goes to the password.
  bool password_token_seen_ = false;
};

// is_special_ is taken from the record's existing scheme, which matters when an override edits a
// URL that already has one.
Outcome Parser::run() {
  is_special_ = is_special_scheme(url_.scheme);
  const auto end = static_cast<std::ptrdiff_t>(input_.size());
  // States decrement the pointer to reprocess the current byte in a new state, or increment it to
  // skip one; the loop's own increment follows either.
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
        // The base's scheme replaces any parsed scheme.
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
            // Dropping the base's last segment lets the relative path replace it: base "/a/b" plus
            // "c" gives "/a/c".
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
          // A single slash followed by a path keeps the base's authority but not its path.
          copy_authority_from_base();
          state_ = ParseState::Path;
          --pointer_;
        }
        break;
      case ParseState::SpecialAuthoritySlashes:
        state_ = ParseState::SpecialAuthorityIgnoreSlashes;
        // Both slashes are skipped when present; otherwise the byte is reprocessed, so "http:x"
        // still reaches the authority.
        if (c == '/' && remaining().starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;
      case ParseState::SpecialAuthorityIgnoreSlashes:
        // Any number of slashes and backslashes is skipped before the authority.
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
          append_run(*url_.fragment, kNoStops, encode_set(EncodeSet::Fragment));
        }
        break;
    }
    // A state returns a result only to finish early, on failure or when an override is done.
    if (done) return *done;
    // at(end) is kEof, so the end of the input is processed as one last step before Success.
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
  if (c != kEof && kSchemeCode.contains(static_cast<unsigned char>(c))) {
    // The whole run of scheme code points at once.
    const auto start = static_cast<std::size_t>(pointer_);
    auto end = start + 1;
    while (end < input_.size() && kSchemeCode.contains(input_[end])) ++end;
    const std::size_t old_size = buffer_.size();
    buffer_.append(input_.data() + start, end - start);
    for (std::size_t i = old_size; i < buffer_.size(); ++i) buffer_[i] = ascii_lower(buffer_[i]);
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
    return std::nullopt;
  }
  if (c == ':') {
    if (override_) {
      // A setter may not switch between special and non-special schemes, may not make a URL with
      // credentials or a port into "file", and may not move a file URL with an empty host to
      // another scheme; each case returns Success and leaves the record unchanged.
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
      // For example, setting the scheme to "https" on a URL with port 443 clears the port.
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
      // Anything else, such as "mailto:x", gets a single opaque segment.
      url_.has_opaque_path = true;
      url_.path_segments.assign(1, std::string{});
      state_ = ParseState::OpaquePath;
    }
    return std::nullopt;
  }
  if (!override_) {
    buffer_.clear();
    state_ = ParseState::NoScheme;
    // No colon was found, so the whole input is reparsed as relative; -1 becomes 0 after the
    // loop's increment.
    pointer_ = -1;
    return std::nullopt;
  }
  return Outcome::Failure;
}

std::optional<Outcome> Parser::no_scheme(int c) {
  // A base with an opaque path accepts only a fragment-only reference, such as "#f" against
  // "mailto:x".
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

// The standard's buffer in this state always holds the input since the
// authority began or since the last "@", so it is read from the input instead.
std::optional<Outcome> Parser::authority(int c) {
  if (!authority_started_) {
    authority_started_ = true;
    authority_start_ = static_cast<std::size_t>(pointer_);
  }
  // For "user:pa@ss@host", the first "@" gives username "user" and password "pa"; the second
  // appends "%40" then "ss", giving password "pa%40ss".
  if (c == '@') {
    const std::string_view buffer = before_pointer(authority_start_);
    const ByteSet set = encode_set(EncodeSet::Userinfo);
    if (at_sign_seen_) (password_token_seen_ ? url_.password : url_.username) += "%40";
    at_sign_seen_ = true;
    std::string_view rest = buffer;
    if (!password_token_seen_) {
      const auto colon = buffer.find(':');
      append_encoded(url_.username, buffer.substr(0, colon), set);
      rest = colon == std::string_view::npos ? std::string_view{} : buffer.substr(colon + 1);
      password_token_seen_ = colon != std::string_view::npos;
    }
    if (password_token_seen_) append_encoded(url_.password, rest, set);
    // The next part of the authority begins after this "@".
    authority_start_ = static_cast<std::size_t>(pointer_) + 1;
  } else if (is_delimiter_for_host(c)) {
    if (at_sign_seen_ && static_cast<std::size_t>(pointer_) == authority_start_) {
      return Outcome::Failure;
    }
    // The pointer rewinds to the start of the host part; the loop's increment lands on its first
    // byte.
    pointer_ = static_cast<std::ptrdiff_t>(authority_start_) - 1;
    state_ = ParseState::Host;
  } else {
    skip_run(special() ? kAuthorityStopsSpecial : kAuthorityStops);
  }
  return std::nullopt;
}

// As in the authority state, the standard's buffer here is the input since the
// host began, so the host is parsed straight from the input.
std::optional<Outcome> Parser::host(int c) {
  if (override_ && url_.scheme == "file") {
    --pointer_;
    state_ = ParseState::FileHost;
    return std::nullopt;
  }
  if (!host_started_) {
    host_started_ = true;
    host_start_ = static_cast<std::size_t>(pointer_);
  }
  if (c == ':' && !inside_brackets_) {
    const std::string_view buffer = before_pointer(host_start_);
    // A colon with no host before it fails, as does any port in a hostname-only override.
    if (buffer.empty()) return Outcome::Failure;
    if (override_ == ParseState::Hostname) return Outcome::Failure;
    // An empty result from parse_host fails the whole parse.
    auto parsed = parse_host(buffer, !special());
    if (!parsed) return Outcome::Failure;
    url_.host = std::move(parsed);
    state_ = ParseState::Port;
  } else if (is_delimiter_for_host(c)) {
    const std::string_view buffer = before_pointer(host_start_);
    // The delimiter is left to be reprocessed by the path start state.
    --pointer_;
    if (special() && buffer.empty()) return Outcome::Failure;
    // A setter may not empty the host while credentials or a port remain.
    if (override_ && buffer.empty() && (url_.includes_credentials() || url_.port)) {
      return Outcome::Failure;
    }
    auto parsed = parse_host(buffer, !special());
    if (!parsed) return Outcome::Failure;
    url_.host = std::move(parsed);
    state_ = ParseState::PathStart;
    // A host setter stops here without touching the path.
    if (override_) return Outcome::Success;
  } else if (c == '[') {
    inside_brackets_ = true;
  } else if (c == ']') {
    inside_brackets_ = false;
  } else {
    skip_run(special() ? kHostStopsSpecial : kHostStops);
  }
  return std::nullopt;
}

std::optional<Outcome> Parser::port(int c) {
  if (is_ascii_digit(c)) {
    // The whole run of digits at once.
    const auto start = static_cast<std::size_t>(pointer_);
    auto end = start + 1;
    while (end < input_.size() && is_ascii_digit(input_[end])) ++end;
    // Digits accumulate in the buffer until a delimiter ends the port.
    buffer_.append(input_.data() + start, end - start);
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
    return std::nullopt;
  }
  // Under an override the first non-digit ends the port, and the rest of the input is ignored.
  if (is_delimiter_for_host(c) || override_) {
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      // The check runs after each digit, so the value stays at most 65535 before the multiply and
      // cannot overflow: "99999" fails on its fifth digit, and "0080" gives 80.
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
    // An override with no digits fails.
    if (override_) return Outcome::Failure;
    state_ = ParseState::PathStart;
    --pointer_;
    return std::nullopt;
  }
  return Outcome::Failure;
}

void Parser::file(int c) {
  set_scheme("file");
  // An empty host is the default; a base file URL may replace it.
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
      // A drive-letter reference replaces the base path entirely; anything else drops the base's
      // last segment first.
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
      // "localhost" becomes the empty host.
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
    // For special schemes one leading slash or backslash is consumed here; any other byte starts
    // the path.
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
    // "/a/.." ends with an empty segment, giving "/"; in "/a/../b" the slash that follows starts
    // the next segment instead.
    if (is_double_dot_segment(buffer_)) {
      shorten_path(url_);
      if (!slash) url_.path_segments.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path_segments.emplace_back();
    } else {
      // A leading drive letter such as "C|" is normalized to "C:".
      if (url_.scheme == "file" && url_.path_segments.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      // Most paths have a few segments: one allocation instead of growing 1, 2, 4.
      if (url_.path_segments.capacity() == 0) url_.path_segments.reserve(4);
      url_.path_segments.push_back(std::move(buffer_));
    }
    // After the move the buffer's contents are unspecified, so it is cleared before reuse.
    buffer_.clear();
    if (c == '?') {
      url_.query = "";
      state_ = ParseState::Query;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = ParseState::Fragment;
    }
  } else {
    // Under an override only slashes split segments, so "?" and "#" stay in the path,
    // percent-encoded by the path set.
    const ByteSet stops = override_ ? (special() ? kPathStopsSpecialOverride : kPathStopsOverride)
                                    : (special() ? kPathStopsSpecial : kPathStops);
    append_run(buffer_, stops, encode_set(EncodeSet::Path));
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
    // Only C0 controls and non-ASCII bytes are encoded in an opaque path.
    append_run(url_.path_segments[0], kOpaquePathStops, encode_set(EncodeSet::C0Control));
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
    // Under an override there is no stop, so "#" stays in the query, encoded because the query
    // sets contain it.
    append_run(*url_.query, override_ ? kNoStops : kQueryStops,
               encode_set(special() ? EncodeSet::SpecialQuery : EncodeSet::Query));
  }
}

}  // namespace

namespace {

// `storage` lives on this frame for the whole run, so the prepared view stays valid while the
// parser runs.
bool run_parser(std::string_view input, const Url* base, Url& url,
                std::optional<ParseState> state_override) {
  std::string storage;
  const std::string_view prepared = prepare_input(input, !state_override, storage);
  Parser parser(prepared, base, url, state_override);
  return parser.run() == Outcome::Success;
}

}  // namespace

bool basic_parse(std::string_view input, const Url* base, Url& url,
                 std::optional<ParseState> state_override) {
  // Without an override the record starts fresh; with one it is the existing URL being edited.
  if (!state_override) url = Url{};
  return run_parser(input, base, url, state_override);
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  // Parsed in place into the result: a fresh record, nothing to reset or move.
  std::optional<Url> url(std::in_place);
  // On failure the partly written record is discarded.
  if (!run_parser(input, base, *url, std::nullopt)) url.reset();
  return url;
}

std::optional<Url> parse(std::string_view input, std::string_view base) {
  // The base is parsed without a base of its own; if it fails to parse, so does the reference.
  const auto parsed_base = parse(base);
  if (!parsed_base) return std::nullopt;
  // The pointer to the parsed base is used only while parsed_base is alive.
  return parse(input, &*parsed_base);
}

}  // namespace pivlo::url
