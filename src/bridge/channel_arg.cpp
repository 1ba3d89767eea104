#include "bridge/channel_arg.h"

#include <nlohmann/json.hpp>

#include "bridge/json_text.h"
#include "shell/app.h"
#include "shell/invocation.h"

namespace pivlo::bridge {

Channel open_channel(shell::App& app, std::string webview_label, std::uint32_t callback_id) {
  auto queue = app.state<ChannelDataQueue>();
  if (!queue) queue = std::make_shared<ChannelDataQueue>();
  ScriptSink sink = [&app, label = std::move(webview_label)](std::string script) {
    app.post([&app, label, script = std::move(script)](platform::MainThread main) {
      if (platform::Window* window = app.window(main, label))
        window->webview().evaluate_script(main, script);
    });
  };
  return Channel(callback_id, std::move(sink), std::move(queue));
}

std::expected<Channel, std::string> channel_arg(const shell::Invocation& invocation,
                                                std::string_view key) {
  if (invocation.has_bytes_payload())
    return std::unexpected(shell::bytes_payload_error(invocation.command, key));
  const nlohmann::json* value = invocation.raw_arg(key);
  if (value == nullptr) return std::unexpected(shell::missing_key_error(invocation.command, key));
  const std::string text = value->is_string() ? value->get<std::string>() : dump_json(*value);
  std::expected<std::uint32_t, std::string> id =
      value->is_string() ? parse_channel_string(text)
                         : std::unexpected(std::string("invalid channel string"));
  if (!id || invocation.app == nullptr)
    return std::unexpected(
        shell::invalid_args_error(invocation.command, key, invalid_channel_value_error(text)));
  return open_channel(*invocation.app, invocation.webview_label, *id);
}

}  // namespace pivlo::bridge
