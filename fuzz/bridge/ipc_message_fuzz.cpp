// Fuzzes the "ipc" message-channel parser and the answer scripts built for what it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/ipc_message.h"
#include "bridge/json_text.h"

using namespace pivlo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto call = bridge::parse_ipc_message(text);
  if (!call) {
    const std::string script = bridge::console_error_script(call.error());
    if (!script.starts_with("console.error(\"")) std::abort();
    return 0;
  }
  if (const auto* json = std::get_if<nlohmann::json>(&call->body)) {
    const std::string body = bridge::dump_json(*json);
    const std::string script =
        bridge::answer_script(call->callback, call->error, command::Answer{true, body});
    // The JSON.parse form must give back exactly the text it wraps.
    const std::string argument = bridge::callback_argument(body, bridge::kMaxJsonParseForm, 16);
    if (argument.starts_with("JSON.parse('")) {
      std::string unescaped;
      for (std::size_t i = 12; i + 2 < argument.size(); ++i) {
        if (argument[i] == '\\') ++i;
        unescaped.push_back(argument[i]);
      }
      if (unescaped != body) std::abort();
    }
    (void)script;
  }
  return 0;
}
