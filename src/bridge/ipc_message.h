// The "ipc" message channel, the fallback when the page cannot reach the
// `ipc` scheme: parsing the posted text and building the answer scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "bridge/call.h"
#include "command/responder.h"

namespace pivlo::bridge {

// Above this many bytes a JSON answer is handed to JSON.parse as a string,
// which engines parse faster than the same text as a script literal.
inline constexpr std::size_t kJsonParseThreshold = 10240;
// Engines cap string length; a JSON.parse form this long would not load.
inline constexpr std::size_t kMaxJsonParseForm = 1073741822;

// Parses the posted text; `origin` stays empty (the caller fills in the web view's address).
// The error is the text reported on the page's console.
std::expected<Call, std::string> parse_ipc_message(std::string_view text);

// "console.error(<error as a JSON string literal>)".
std::string console_error_script(std::string_view error);

// The argument for runCallback: the JSON text itself, or JSON.parse('…') when it is long.
std::string callback_argument(std::string_view json, std::size_t max_form = kMaxJsonParseForm,
                              std::size_t threshold = kJsonParseThreshold);
// "window.__SHELL_INTERNALS__.runCallback(<id>, <argument>)".
std::string run_callback_script(std::uint32_t id, std::string_view argument);
// The script that delivers `answer` to the call's success or error callback.
std::string answer_script(std::uint32_t callback, std::uint32_t error,
                          const command::Answer& answer);

}  // namespace pivlo::bridge
