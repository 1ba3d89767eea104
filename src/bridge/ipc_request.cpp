/*
 * Turns a request on the ipc scheme into either a Call or an immediate response. OPTIONS gets a
 * permissive preflight answer and anything other than POST gets 405. A POST is checked in a fixed
 * order: web view, Content-Type, invoke key, Origin, callback and error ids, then the body. The
 * first failure comes back as a 500 plain-text response. Every response built here carries the
 * same CORS headers, and answer_response turns a command's Answer into the reply.
 */
#include "bridge/ipc_request.h"

#include <algorithm>
#include <optional>

#include "base/utf8.h"
#include "bridge/json_text.h"
#include "url/url.h"

namespace pivlo::bridge {
namespace {

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kTextPlain = "text/plain";

// Shell-Response is exposed so that cross-origin page code can read whether an answer was ok or an
// error.
void add_cors_headers(platform::Headers& headers) {
  headers.emplace_back("Access-Control-Allow-Origin", "*");
  headers.emplace_back("Access-Control-Expose-Headers", "Shell-Response");
}

ImmediateResponse fail(std::string_view text) { return {text_response(500, text)}; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case folding is ASCII-only, so non-ASCII bytes must match exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// These are the HTTP token characters, letters, digits and the listed symbols; spaces, '/', ';'
// and '=' end a token.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::size_t token_length(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && is_token_char(s[n])) ++n;
  return n;
}

// A media type "type/subtype" with optional parameters; returns the lower-cased essence.
std::optional<std::string> parse_media_type(std::string_view value) {
  std::string_view rest = trim(value);
  const std::size_t type_length = token_length(rest);
  // The type must be followed directly by '/', so "text /plain" and "text" both fail.
  if (type_length == 0 || type_length >= rest.size() || rest[type_length] != '/')
    return std::nullopt;
  const std::size_t subtype_length = token_length(rest.substr(type_length + 1));
  if (subtype_length == 0) return std::nullopt;
  std::string essence(rest.substr(0, type_length + 1 + subtype_length));
  // For example, ` Application/JSON ; charset="utf-8"` yields "application/json"; the parameters
  // are checked for form but then dropped.
  std::transform(essence.begin(), essence.end(), essence.begin(), ascii_lower);
  rest = trim(rest.substr(type_length + 1 + subtype_length));
  while (!rest.empty()) {
    if (rest.front() != ';') return std::nullopt;
    rest = trim(rest.substr(1));
    if (rest.empty()) break;  // a trailing ";" is tolerated
    const std::size_t name_length = token_length(rest);
    if (name_length == 0 || name_length >= rest.size() || rest[name_length] != '=')
      return std::nullopt;
    rest = rest.substr(name_length + 1);
    if (!rest.empty() && rest.front() == '"') {
      std::size_t i = 1;
      // A backslash skips the character after it, so an escaped quote does not end the value; an
      // unclosed quote fails the whole type.
      for (; i < rest.size() && rest[i] != '"'; ++i)
        if (rest[i] == '\\') ++i;
      if (i >= rest.size()) return std::nullopt;
      rest = rest.substr(i + 1);
    } else {
      const std::size_t value_length = token_length(rest);
      if (value_length == 0) return std::nullopt;
      rest = rest.substr(value_length);
    }
    rest = trim(rest);
  }
  return essence;
}

// A callback header: the three failures in their order, or the id.
std::variant<std::uint32_t, ImmediateResponse> callback_header(const platform::Headers& headers,
                                                               std::string_view name,
                                                               std::string_view word) {
  // find_header returns the first match, so a repeated header is judged by its first copy.
  const std::string* value = find_header(headers, name);
  if (value == nullptr) return fail("missing " + std::string(name) + " header");
  if (!is_visible_ascii(*value))
    return fail("Shell " + std::string(word) + " header value must be a string");
  const std::optional<std::uint32_t> id = parse_u32(*value);
  if (!id) return fail("Shell " + std::string(word) + " header value must be a numeric string");
  return *id;
}

}  // namespace

const std::string* find_header(const platform::Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (equals_ignoring_case(key, name)) return &value;
  return nullptr;
}

// Accepts bytes 0x20 to 0x7E plus tab; the empty string passes.
bool is_visible_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b < 0x7F) || b == '\t';
  });
}

// For example, "/plugin%3Aevent%7Clisten" loses one leading slash and decodes to
// "plugin:event|listen"; the decoded bytes then pass through utf8_lossy.
std::string decode_command_identifier(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return utf8_lossy(url::percent_decode(path));
}

platform::SchemeResponse text_response(int status, std::string_view text) {
  platform::SchemeResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", std::string(kTextPlain));
  add_cors_headers(response.headers);
  response.body.assign(text.begin(), text.end());
  return response;
}

platform::SchemeResponse answer_response(command::Answer answer) {
  platform::SchemeResponse response;
  response.status = 200;
  // The status is 200 for both outcomes; only Shell-Response tells ok from error.
  response.headers.emplace_back("Shell-Response", answer.ok ? "ok" : "error");
  if (const auto* json = std::get_if<std::string>(&answer.body)) {
    response.headers.emplace_back("Content-Type", std::string(kJson));
    response.body.assign(json->begin(), json->end());
  } else if (answer.ok) {
    response.headers.emplace_back("Content-Type", std::string(kOctetStream));
    response.body = std::move(std::get<platform::Bytes>(answer.body));
  } else {
    // Errors are JSON values; bytes given as an error travel as their array.
    const std::string text = json_byte_array(std::get<platform::Bytes>(answer.body));
    response.headers.emplace_back("Content-Type", std::string(kJson));
    response.body.assign(text.begin(), text.end());
  }
  add_cors_headers(response.headers);
  return response;
}

IpcRequestOutcome parse_ipc_request(IpcRequest request) {
  if (request.method == "OPTIONS") {
    platform::SchemeResponse response;
    response.status = 200;
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    add_cors_headers(response.headers);
    return ImmediateResponse{std::move(response)};
  }
  if (request.method != "POST")
    return ImmediateResponse{text_response(405, "only POST and OPTIONS are allowed")};
  // This is checked before any header, so a closed web view reports this error whatever else is
  // wrong.
  if (!request.webview_alive) return fail("failed to acquire webview reference");

  Call call;
  call.identifier = decode_command_identifier(request.path);

  // Without a usable Content-Type the body is taken as octet-stream; a value with control or
  // non-ASCII bytes is ignored in the same way rather than rejected.
  std::string media_type(kOctetStream);
  if (const std::string* value = find_header(request.headers, "Content-Type");
      value != nullptr && is_visible_ascii(*value)) {
    std::optional<std::string> parsed = parse_media_type(*value);
    if (!parsed) return fail("unknown content type");
    media_type = std::move(*parsed);
  }

  // The key is copied into the call as given; nothing here compares it with the launch key.
  const std::string* key = find_header(request.headers, "Shell-Invoke-Key");
  if (key == nullptr) return fail("missing Shell-Invoke-Key header");
  if (!is_visible_ascii(*key)) return fail("Shell invoke key header value must be a string");
  call.invoke_key = *key;

  const std::string* origin = find_header(request.headers, "Origin");
  if (origin == nullptr) return fail("missing Origin header");
  if (!is_visible_ascii(*origin)) return fail("Origin header value must be a string");
  // url::parse must accept the Origin text, and the parsed URL becomes call.origin.
  std::optional<url::Url> origin_url = url::parse(*origin);
  if (!origin_url) return fail("Origin header is not a valid URL");
  call.origin = std::move(*origin_url);

  auto callback = callback_header(request.headers, "Shell-Callback", "callback");
  // The callback header is checked fully before the error header, so its failure wins when both
  // are bad.
  if (auto* failure = std::get_if<ImmediateResponse>(&callback)) return std::move(*failure);
  call.callback = std::get<std::uint32_t>(callback);
  auto error = callback_header(request.headers, "Shell-Error", "error");
  if (auto* failure = std::get_if<ImmediateResponse>(&error)) return std::move(*failure);
  call.error = std::get<std::uint32_t>(error);

  // A partly read body is never handed on as if it were whole.
  if (request.body_error) return fail(*request.body_error);
  // Only octet-stream and JSON bodies are accepted. Octet-stream passes through as bytes and an
  // empty JSON body becomes {}, while other types such as text/plain fail with their essence
  // named.
  if (media_type == kOctetStream) {
    call.body = std::move(request.body);
  } else if (media_type == kJson) {
    if (request.body.empty()) {
      call.body = nlohmann::json::object();
    } else {
      const std::string_view text(reinterpret_cast<const char*>(request.body.data()),
                                  request.body.size());
      auto parsed = parse_json(text);
      if (!parsed) return fail(parsed.error());
      call.body = std::move(*parsed);
    }
  } else {
    return fail("content type " + media_type + " is not implemented");
  }
  // All request headers, including the key and callback headers, are copied into the call.
  call.headers = request.headers;
  return call;
}

}  // namespace pivlo::bridge
