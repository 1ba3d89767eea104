// The URL record: scheme facts, serialisations (the API's getters) and setters.
#include <string>

#include "base/utf8.h"
#include "url/encode_sets.h"
#include "url/url.h"

namespace pivlo::url {
namespace {

using namespace detail;

std::string path_serialization(const Url& url) {
  if (url.has_opaque_path) return url.path_segments.empty() ? std::string{} : url.path_segments[0];
  std::size_t size = 0;
  for (const auto& segment : url.path_segments) size += segment.size() + 1;
  std::string out;
  out.reserve(size);
  for (const auto& segment : url.path_segments) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

}  // namespace

// ---- Scheme facts ----

bool is_special_scheme(std::string_view scheme) {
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
  return !host || host->empty() || scheme == "file";
}

std::string Url::href(bool exclude_fragment) const {
  std::size_t size = scheme.size() + 16 + username.size() + password.size() +
                     (host ? host->size() : 0) + (query ? query->size() : 0) +
                     (fragment ? fragment->size() : 0);
  for (const auto& segment : path_segments) size += segment.size() + 1;
  std::string out;
  out.reserve(size);
  out += scheme;
  out.push_back(':');
  if (host) {
    out += "//";
    if (includes_credentials()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += *host;
    if (port) {
      out.push_back(':');
      out += std::to_string(*port);
    }
  }
  if (!host && !has_opaque_path && path_segments.size() > 1 && path_segments[0].empty()) {
    // Keeps "//" at the start of the path from reading as an authority.
    out += "/.";
  }
  out += path_serialization(*this);
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (!exclude_fragment && fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_and_port() const {
  if (!host) return {};
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const { return host.value_or(std::string{}); }

std::string Url::port_string() const { return port ? std::to_string(*port) : std::string{}; }

std::string Url::pathname() const { return path_serialization(*this); }

std::string Url::search() const {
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
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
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
std::string usv(std::string_view value) {
  std::string out;
  append_repaired_utf8(out, value);
  return out;
}
}  // namespace

bool Url::set_href(std::string_view value) {
  auto parsed = parse(value);
  if (!parsed) return false;
  *this = std::move(*parsed);
  return true;
}

void Url::set_protocol(std::string_view value) {
  std::string input(value);
  input.push_back(':');
  basic_parse(input, nullptr, *this, ParseState::SchemeStart);
}

void Url::set_username(std::string_view value) {
  if (cannot_have_username_password_port()) return;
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
  if (value.empty()) {
    port.reset();
    return;
  }
  basic_parse(value, nullptr, *this, ParseState::Port);
}

void Url::set_pathname(std::string_view value) {
  if (has_opaque_path) return;
  path_segments.clear();
  basic_parse(value, nullptr, *this, ParseState::PathStart);
}

void Url::set_search(std::string_view value) {
  if (value.empty()) {
    query.reset();
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  query = "";
  basic_parse(value, nullptr, *this, ParseState::Query);
}

void Url::set_hash(std::string_view value) {
  if (value.empty()) {
    fragment.reset();
    return;
  }
  if (value.front() == '#') value.remove_prefix(1);
  fragment = "";
  basic_parse(value, nullptr, *this, ParseState::Fragment);
}

}  // namespace pivlo::url
