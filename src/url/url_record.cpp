// The URL record: scheme facts, serialisations (the API's getters) and setters.
#include <cstring>
#include <string>

#include "base/utf8.h"
#include "url/byte_classes.h"
#include "url/url.h"

namespace pivlo::url {
namespace {

using namespace detail;

// An opaque path is written as its single stored string. Otherwise each segment gets a '/' prefix,
// so ["a", "b"] gives "/a/b" and an empty list gives "".
void append_path(std::string& out, const Url& url) {
  if (url.has_opaque_path) {
    if (!url.path_segments.empty()) out += url.path_segments[0];
    return;
  }
  for (const auto& segment : url.path_segments) {
    out.push_back('/');
    out += segment;
  }
}

std::string path_serialization(const Url& url) {
  // Reserves each segment's text plus one byte for its '/', which is enough for either path form.
  std::size_t size = 0;
  for (const auto& segment : url.path_segments) size += segment.size() + 1;
  std::string out;
  out.reserve(size);
  append_path(out, url);
  return out;
}

}  // namespace

// ---- Scheme facts ----

bool is_special_scheme(std::string_view scheme) {
  // Switches on the length first, so at most two string comparisons run.
  switch (scheme.size()) {
    case 2:
      return scheme == "ws";
    case 3:
      return scheme == "ftp" || scheme == "wss";
    case 4:
      return scheme == "http" || scheme == "file";
    case 5:
      return scheme == "https";
    default:
      return false;
  }
}

// Only these five schemes have a default port. "file" is special but returns nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// ---- Url: facts and serialisations ----

bool Url::is_special() const { return is_special_scheme(scheme); }

bool Url::includes_credentials() const { return !username.empty() || !password.empty(); }

bool Url::cannot_have_username_password_port() const {
  // True when there is no host, the host is empty, or the scheme is file. The username, password
  // and port setters do nothing in that case.
  return !host || host->empty() || scheme == "file";
}

std::string Url::href(bool exclude_fragment) const {
  // Measured first, then written in one go: one allocation, no growth checks.
  const bool credentials = host && includes_credentials();
  char port_digits[5];
  std::size_t port_length = 0;
  if (host && port) {
    // Digits are written right to left into the end of the five-byte buffer, which holds any
    // 16-bit port. The loop runs at least once, so port 0 prints "0". For 8080, positions 1 to 4
    // are filled and port_length is 4.
    for (unsigned value = *port; value != 0 || port_length == 0; value /= 10) {
      port_digits[4 - port_length++] = static_cast<char>('0' + value % 10);
    }
  }
  // Keeps "//" at the start of the path from reading as an authority.
  const bool path_guard =
      !host && !has_opaque_path && path_segments.size() > 1 && path_segments[0].empty();
  const bool with_fragment = !exclude_fragment && fragment;

  // This size must match, byte for byte, what the writer below emits. The writer copies through a
  // raw pointer without bounds checks and returns this size as the final length, so any change to
  // one side must be mirrored in the other.
  std::size_t size = scheme.size() + 1;
  if (host) {
    size += 2 + host->size();
    if (credentials) size += username.size() + (password.empty() ? 0 : password.size() + 1) + 1;
    if (port) size += 1 + port_length;
  }
  if (path_guard) size += 2;
  if (has_opaque_path) {
    if (!path_segments.empty()) size += path_segments[0].size();
  } else {
    for (const auto& segment : path_segments) size += segment.size() + 1;
  }
  if (query) size += 1 + query->size();
  if (with_fragment) size += 1 + fragment->size();

  std::string out;
  out.resize_and_overwrite(size, [&](char* p, std::size_t) {
    const auto put = [&p](std::string_view text) {
      std::memcpy(p, text.data(), text.size());
      p += text.size();
    };
    put(scheme);
    *p++ = ':';
    if (host) {
      put("//");
      if (credentials) {
        put(username);
        if (!password.empty()) {
          *p++ = ':';
          put(password);
        }
        *p++ = '@';
      }
      put(*host);
      if (port) {
        *p++ = ':';
        put(std::string_view(port_digits + 5 - port_length, port_length));
      }
    }
    if (path_guard) put("/.");
    if (has_opaque_path) {
      if (!path_segments.empty()) put(path_segments[0]);
    } else {
      for (const auto& segment : path_segments) {
        *p++ = '/';
        put(segment);
      }
    }
    if (query) {
      *p++ = '?';
      put(*query);
    }
    if (with_fragment) {
      *p++ = '#';
      put(*fragment);
    }
    return size;
  });
  return out;
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_and_port() const {
  // Returns an empty string when there is no host. A ':' and the port are appended only when a
  // port is set.
  if (!host) return {};
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const { return host.value_or(std::string{}); }

std::string Url::port_string() const { return port ? std::to_string(*port) : std::string{}; }

std::string Url::pathname() const { return path_serialization(*this); }

std::string Url::search() const {
  // A missing query and an empty one both give "".
  if (!query || query->empty()) return {};
  return "?" + *query;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return {};
  return "#" + *fragment;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL's origin is that of the URL in its path, for http(s) only.
    const auto inner = parse(path_serialization(*this));
    // Recurses for a blob URL whose path is itself an http(s) URL. Any other inner scheme, or a
    // path that fails to parse, gives "null".
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  // Only these schemes get an origin made of scheme, host and optional port. file and every other
  // scheme give "null".
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    std::string out = scheme + "://" + host.value_or(std::string{});
    if (port) {
      out.push_back(':');
      out += std::to_string(*port);
    }
    return out;
  }
  return "null";
}

// ---- Url: setters of the URL API ----
// Like the API, a setter keeps whatever the parser had set before it failed
// (a valid host followed by a bad port still changes the host).

namespace {
// Setter input passes through append_repaired_utf8 before it is encoded.
std::string usv(std::string_view value) {
  std::string out;
  append_repaired_utf8(out, value);
  return out;
}
}  // namespace

bool Url::set_href(std::string_view value) {
  // On a parse failure the URL is left unchanged and false is returned. On success every field is
  // replaced.
  auto parsed = parse(value);
  if (!parsed) return false;
  *this = std::move(*parsed);
  return true;
}

void Url::set_protocol(std::string_view value) {
  std::string input(value);
  // The appended ':' marks the end of the scheme for the parser, which starts in SchemeStart and
  // writes into this URL.
  input.push_back(':');
  basic_parse(input, nullptr, *this, ParseState::SchemeStart);
}

void Url::set_username(std::string_view value) {
  if (cannot_have_username_password_port()) return;
  // The old value is cleared, then the new one is percent-encoded with the userinfo set.
  username.clear();
  append_encoded(username, usv(value), encode_set(EncodeSet::Userinfo));
}

void Url::set_password(std::string_view value) {
  if (cannot_have_username_password_port()) return;
  password.clear();
  append_encoded(password, usv(value), encode_set(EncodeSet::Userinfo));
}

void Url::set_host(std::string_view value) {
  if (has_opaque_path) return;
  basic_parse(value, nullptr, *this, ParseState::Host);
}

void Url::set_hostname(std::string_view value) {
  if (has_opaque_path) return;
  basic_parse(value, nullptr, *this, ParseState::Hostname);
}

void Url::set_port(std::string_view value) {
  if (cannot_have_username_password_port()) return;
  // An empty value removes the port directly instead of going through the parser.
  if (value.empty()) {
    port.reset();
    return;
  }
  basic_parse(value, nullptr, *this, ParseState::Port);
}

void Url::set_pathname(std::string_view value) {
  if (has_opaque_path) return;
  // The old segments are dropped before the new value is parsed from PathStart.
  path_segments.clear();
  basic_parse(value, nullptr, *this, ParseState::PathStart);
}

void Url::set_search(std::string_view value) {
  if (value.empty()) {
    query.reset();
    return;
  }
  // One leading '?' is stripped and the query is reset to "" before parsing, so "?a=1" and "a=1"
  // both parse "a=1". An empty value makes the query absent instead.
  if (value.front() == '?') value.remove_prefix(1);
  query = "";
  basic_parse(value, nullptr, *this, ParseState::Query);
}

void Url::set_hash(std::string_view value) {
  if (value.empty()) {
    fragment.reset();
    return;
  }
  // Works like set_search: one leading '#' is dropped and the fragment starts empty, so "#top" and
  // "top" give the same fragment.
  if (value.front() == '#') value.remove_prefix(1);
  fragment = "";
  basic_parse(value, nullptr, *this, ParseState::Fragment);
}

}  // namespace pivlo::url
