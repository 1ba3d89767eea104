// Component values canonicalised as the URL parser would store them, and the
// processing of a URLPatternInit.
#include "url/url_pattern_canonicalize.h"

#include <algorithm>

#include "url/url.h"
#include "url/url_pattern_error.h"
#include "url/url_pattern_parts.h"

namespace pivlo::url::pattern {
namespace {

// The URL the standard parses component values into: https://dummy.invalid/.
Url dummy_url() {
  // A special scheme with a host and an empty path makes state-override parsing behave as it would
  // for an ordinary https URL.
  Url url;
  url.scheme = "https";
  url.host = "dummy.invalid";
  url.path_segments = {""};
  return url;
}

}  // namespace

// The value is parsed as the scheme of a full URL, so "HTTP" becomes "http". Text that cannot form
// a scheme throws a PatternError.
std::string canonicalize_protocol(std::string_view value) {
  if (value.empty()) return {};
  auto url = parse(std::string(value) + "://dummy.test");
  if (!url) type_error("Invalid protocol '" + std::string(value) + "'.");
  return url->scheme;
}

// Username and password share one rule: percent-encode with the userinfo set. An empty value stays
// empty.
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
  // Starting in the Hostname state means the parser reads only host text. What it stores is the
  // serialised host, for example a lower-cased domain.
  if (!basic_parse(value, nullptr, url, ParseState::Hostname)) {
    type_error("Invalid hostname '" + std::string(value) + "'.");
  }
  return url.host.value_or("");
}

// Only hex digits, brackets and colons are accepted, and upper-case letters are lowered. "[::AB]"
// becomes "[::ab]". The address structure itself is not checked.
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

namespace {

// A blank record is used so that a default port is removed only when a protocol is known. With
// protocol "https", "443" becomes "" in the port state; without a protocol it stays "443".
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

}  // namespace

// No protocol is passed, so no port is ever dropped here as a default.
std::string canonicalize_port(std::string_view value) {
  return canonicalize_port(value, std::nullopt);
}

std::string canonicalize_pathname(std::string_view value) {
  if (value.empty()) return {};
  bool leading_slash = value.front() == '/';
  // A relative value is given a "/-" prefix so the parser sees an absolute path, and the prefix is
  // stripped from the result. "a/b" parses as "/-a/b", and erasing two characters leaves "a/b".
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  Url url = dummy_url();
  // The dummy's single empty segment is cleared, so only the value's own segments end up in the
  // result.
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
  // The dummy is marked opaque and its text slot is reset, so the parser appends the value there
  // as opaque-path text.
  if (!basic_parse(value, nullptr, url, ParseState::OpaquePath)) {
    type_error("Invalid pathname '" + std::string(value) + "'.");
  }
  return url.pathname();
}

std::string canonicalize_search(std::string_view value) {
  if (value.empty()) return {};
  Url url = dummy_url();
  // The query is set to "" first so the Query state writes into an existing query. The query is
  // returned without its '?'.
  url.query = "";
  if (!basic_parse(value, nullptr, url, ParseState::Query)) {
    type_error("Invalid search '" + std::string(value) + "'.");
  }
  return url.query.value_or("");
}

std::string canonicalize_hash(std::string_view value) {
  if (value.empty()) return {};
  Url url = dummy_url();
  // The fragment is pre-set in the same way, and is returned without its '#'.
  url.fragment = "";
  if (!basic_parse(value, nullptr, url, ParseState::Fragment)) {
    type_error("Invalid hash '" + std::string(value) + "'.");
  }
  return url.fragment.value_or("");
}

namespace {

std::string process_base_url_string(std::string_view input, InitType type) {
  // In pattern mode, text taken from the base URL is escaped so that it matches literally rather
  // than as pattern syntax.
  return type == InitType::Pattern ? escape_pattern_string(input) : std::string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  // Only pattern mode also treats an escaped or grouped leading slash ("\/" or "{/") as absolute.
  if (type == InitType::Url || input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

bool is_special_or_empty(const std::optional<std::string>& protocol) {
  // A missing or empty protocol counts as special, so its pathname gets the segmented
  // canonicaliser.
  return !protocol || protocol->empty() || is_special_scheme(*protocol);
}

}  // namespace

UrlPatternInit process_init(const UrlPatternInit& init, InitType type, UrlPatternInit result) {
  std::optional<Url> base;
  if (init.base_url) {
    base = parse(*init.base_url);
    if (!base) type_error("Invalid baseURL '" + *init.base_url + "'.");
    bool p = init.protocol.has_value(), h = init.hostname.has_value(), o = init.port.has_value();
    bool u = init.username.has_value(), w = init.password.has_value();
    bool path = init.pathname.has_value(), s = init.search.has_value();
    // Each base component is inherited only when no earlier component was given. For example,
    // {hostname: "x"} with a base takes the protocol from the base, and its port, path, search and
    // hash stay as in `result`.
    if (!p) result.protocol = process_base_url_string(base->scheme, type);
    // Credentials are inherited only for URL inputs, never into a pattern.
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
    // A trailing ':' is dropped, so "https:" and "https" give the same result.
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
    // The protocol is settled before this line, whether from the base or from init. A URL-mode
    // port equal to that scheme's default therefore becomes "".
    result.port =
        type == InitType::Pattern ? *init.port : canonicalize_port(*init.port, result.protocol);
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname is resolved against the base path's directory. A base of "/a/b" with
    // pathname "c" gives "/a/c". A base path without '/' leaves the value as it is.
    if (base && !base->has_opaque_path && !is_absolute_pathname(pathname, type)) {
      std::string base_path = process_base_url_string(base->pathname(), type);
      std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    // URL values are canonicalised here. Pattern pathnames stay raw, because compile_component
    // canonicalises them per part later.
    if (type == InitType::Url) {
      pathname = is_special_or_empty(result.protocol) ? canonicalize_pathname(pathname)
                                                      : canonicalize_opaque_pathname(pathname);
    }
    result.pathname = std::move(pathname);
  }
  if (init.search) {
    std::string_view value = *init.search;
    // One leading '?' is stripped here, and one leading '#' for the hash below, matching the forms
    // the URL record stores.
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

}  // namespace pivlo::url::pattern
