// WHATWG URL: the record, the basic URL parser and serialisation.
//
// Everything that decides who may call native code (origins, URL patterns,
// the sign-in address check, deep links) reads URLs through this one parser,
// so it follows the living standard exactly, state overrides included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pivlo::url {

// States of the basic URL parser that callers may start in (state override).
enum class ParseState : std::uint8_t {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// The URL record. Hosts are kept serialised (domains in ASCII lower case,
// IPv4 dotted, IPv6 in brackets), which is the form every caller compares.
struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  // Either an opaque path (`has_opaque_path`, text in path_segments[0]) or a
  // list of segments.
  bool has_opaque_path = false;
  std::vector<std::string> path_segments;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // Serialisations, as the URL API's getters give them.
  std::string href(bool exclude_fragment = false) const;
  std::string protocol() const;  // scheme + ":"
  std::string host_and_port() const;  // "host" getter
  std::string hostname() const;
  std::string port_string() const;
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query
  std::string hash() const;    // "" or "#" + fragment
  std::string origin() const;  // ASCII serialisation, "null" for opaque

  bool is_special() const;
  bool includes_credentials() const;
  bool cannot_have_username_password_port() const;

  // Setters of the URL API. As in the API, a setter whose value fails to
  // parse partway keeps what was set before the failure (set_host with a
  // valid host and an out-of-range port changes the host only); set_href
  // changes nothing on failure.
  bool set_href(std::string_view value);
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  friend bool operator==(const Url&, const Url&) = default;
};

// The API's URL constructor: parse `input` against an optional base.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
std::optional<Url> parse(std::string_view input, std::string_view base);

// The basic URL parser with an optional state override, writing into `url`.
// Returns false on failure (the standard's "failure" result); with a state
// override a plain return of the algorithm is success. Without a state
// override `url` is replaced by a fresh record and the input is trimmed.
bool basic_parse(std::string_view input, const Url* base, Url& url,
                 std::optional<ParseState> state_override = std::nullopt);

// Scheme facts.
bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Host parsing as the standard defines it (domain to ASCII through UTS 46,
// IPv4, IPv6, opaque hosts); returns the serialised host or nothing.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// Percent-encode sets and helpers.
enum class EncodeSet : std::uint8_t {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};
bool in_encode_set(std::uint32_t code_point, EncodeSet set);
std::string percent_encode(std::string_view utf8, EncodeSet set, bool space_as_plus = false);
std::string percent_decode(std::string_view input);

}  // namespace pivlo::url
