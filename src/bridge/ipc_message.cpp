/*
 * Turns text posted on the ipc channel into a Call and builds the scripts that answer it.
 * parse_ipc_message checks cmd, callback, error, the invoke key and options.headers in that order
 * and reports the first failure. The body is the `payload` member, or an empty object if it is
 * absent. Answers go back through runCallback with the success or error id, and long JSON is
 * wrapped in JSON.parse.
 */
#include "bridge/ipc_message.h"

#include <nlohmann/json.hpp>

#include "base/script_literal.h"
#include "bridge/json_text.h"

namespace pivlo::bridge {
namespace {

std::expected<std::uint32_t, std::string> id_field(const nlohmann::json& message,
                                                   const char* name) {
  const auto it = message.find(name);
  if (it == message.end()) return std::unexpected(std::string("missing field `") + name + "`");
  // nlohmann stores non-negative integer literals as unsigned, so 7 passes while -1, 7.5 and
  // 4294967296 fail.
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFull)
    return std::unexpected(std::string("invalid value for field `") + name +
                           "`: expected an unsigned 32-bit integer");
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

std::expected<platform::Headers, std::string> headers_of(const nlohmann::json& options) {
  platform::Headers headers;
  // Options that are not an object, or that lack headers or hold null, give no headers rather than
  // an error.
  if (!options.is_object()) return headers;
  const auto it = options.find("headers");
  if (it == options.end() || it->is_null()) return headers;
  // Non-string values become their JSON text: {"X-N": 5} yields the header value "5", and true
  // yields "true".
  auto text_of = [](const nlohmann::json& v) {
    return v.is_string() ? v.get<std::string>() : dump_json(v);
  };
  if (it->is_object()) {
    for (const auto& [name, value] : it->items()) headers.emplace_back(name, text_of(value));
    return headers;
  }
  // The array form is a list of [name, value] pairs; any entry that is not a two-element array
  // with a string name fails the whole message.
  if (it->is_array()) {
    for (const auto& pair : *it) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string())
        return std::unexpected(std::string("invalid value for field `options.headers`"));
      headers.emplace_back(pair[0].get<std::string>(), text_of(pair[1]));
    }
    return headers;
  }
  return std::unexpected(std::string("invalid value for field `options.headers`"));
}

}  // namespace

std::expected<Call, std::string> parse_ipc_message(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  nlohmann::json& message = *parsed;
  if (!message.is_object())
    return std::unexpected(std::string("invalid type: expected an IPC message object"));

  Call call;
  const auto cmd = message.find("cmd");
  if (cmd == message.end()) return std::unexpected(std::string("missing field `cmd`"));
  if (!cmd->is_string())
    return std::unexpected(std::string("invalid value for field `cmd`: expected a string"));
  call.identifier = cmd->get<std::string>();

  auto callback = id_field(message, "callback");
  if (!callback) return std::unexpected(std::move(callback.error()));
  call.callback = *callback;
  auto error = id_field(message, "error");
  if (!error) return std::unexpected(std::move(error.error()));
  call.error = *error;

  const auto key = message.find("__SHELL_INVOKE_KEY__");
  if (key == message.end())
    return std::unexpected(std::string("missing field `__SHELL_INVOKE_KEY__`"));
  if (!key->is_string())
    return std::unexpected(
        std::string("invalid value for field `__SHELL_INVOKE_KEY__`: expected a string"));
  call.invoke_key = key->get<std::string>();

  if (const auto options = message.find("options"); options != message.end()) {
    auto headers = headers_of(*options);
    if (!headers) return std::unexpected(std::move(headers.error()));
    call.headers = std::move(*headers);
  }

  const auto payload = message.find("payload");
  call.body = payload == message.end() ? nlohmann::json::object() : std::move(*payload);
  return call;
}

std::string console_error_script(std::string_view error) {
  return "console.error(" + script_string_literal(error) + ")";
}

std::string callback_argument(std::string_view json, std::size_t max_form, std::size_t threshold) {
  // Short texts, and anything not starting with { or [ such as strings, numbers and true, pass
  // through as script literals.
  if (json.size() <= threshold || (json.front() != '{' && json.front() != '['))
    return std::string(json);
  static constexpr std::string_view kOpen = "JSON.parse('", kClose = "')";
  std::size_t escapes = 0;
  // Each backslash or single quote gains one escaping backslash inside the single-quoted literal;
  // they are counted first to size the result.
  for (const char c : json)
    if (c == '\\' || c == '\'') ++escapes;
  // For example, a 20000-byte object with 10 such characters gives 12 + 20000 + 10 + 2 = 20024
  // bytes, which is below max_form, so it is wrapped. At or above max_form the raw JSON is
  // returned instead.
  const std::size_t form_length = kOpen.size() + json.size() + escapes + kClose.size();
  if (form_length >= max_form) return std::string(json);
  std::string out;
  out.reserve(form_length);
  out.append(kOpen);
  for (const char c : json) {
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  out.append(kClose);
  return out;
}

std::string run_callback_script(std::uint32_t id, std::string_view argument) {
  std::string script = "window.__SHELL_INTERNALS__.runCallback(";
  script.append(std::to_string(id));
  script.append(", ");
  script.append(argument);
  script.append(")");
  return script;
}

std::string answer_script(std::uint32_t callback, std::uint32_t error,
                          const command::Answer& answer) {
  // ok picks the success callback id and otherwise the error id; byte bodies go through
  // json_byte_array.
  const std::uint32_t id = answer.ok ? callback : error;
  if (const auto* json = std::get_if<std::string>(&answer.body))
    return run_callback_script(id, callback_argument(*json));
  return run_callback_script(id, json_byte_array(std::get<platform::Bytes>(answer.body)));
}

}  // namespace pivlo::bridge
