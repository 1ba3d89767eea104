// The `ipc` URL scheme: parsing a request into a call and building the HTTP
// answers. Pure functions, no web view involved, so they can be fuzzed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/call.h"
#include "command/responder.h"
#include "platform/types.h"

namespace pivlo::bridge {

// What the scheme handler got from the web engine.
struct IpcRequest {
  std::string_view method;
  std::string_view path;  // still percent-encoded, with its leading "/"
  const platform::Headers& headers;
  platform::Bytes body;  // owned: an octet-stream body becomes the call's payload as it is
  bool webview_alive = true;
  // Set when the body could not be read to its end: the call fails with this text.
  std::optional<std::string> body_error = std::nullopt;
};

// The request is answered at once with this response, and nothing is dispatched.
struct ImmediateResponse {
  platform::SchemeResponse response;
};

using IpcRequestOutcome = std::variant<Call, ImmediateResponse>;

IpcRequestOutcome parse_ipc_request(IpcRequest request);

// Status 200, `Shell-Response` ok/error, the answer's body with its Content-Type.
platform::SchemeResponse answer_response(command::Answer answer);
// Status 500 (or another) with a text/plain body.
platform::SchemeResponse text_response(int status, std::string_view text);

// Case-insensitive header lookup; the first occurrence wins.
const std::string* find_header(const platform::Headers& headers, std::string_view name);
// Bytes that may stand in a header value: visible ASCII, space and tab.
bool is_visible_ascii(std::string_view value);
// Percent-decodes and replaces invalid UTF-8 with U+FFFD.
std::string decode_command_identifier(std::string_view path);

}  // namespace pivlo::bridge
