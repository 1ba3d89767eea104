/*
 * Makes channels that deliver into one web view, and decodes a command argument into such a
 * channel. Each script is posted to the main thread and evaluated in whatever window has the label
 * at that moment.
 */
#include "bridge/channel_arg.h"

#include <nlohmann/json.hpp>

#include "bridge/json_text.h"
#include "platform/window.h"

namespace pivlo::bridge {

Channel open_channel(command::Host& host, std::shared_ptr<ChannelDataQueue> queue,
                     std::string webview_label, std::uint32_t callback_id) {
  // The sink captures host by reference, so host must outlive every copy of the channel. Scripts
  // are posted because evaluation needs the MainThread token.
  ScriptSink sink = [&host, label = std::move(webview_label)](std::string script) {
    host.post([&host, label, script = std::move(script)](platform::MainThread main) {
      // The window is looked up at delivery time; if none has this label by then, the script is
      // dropped without notice.
      if (platform::Window* window = host.window(main, label))
        window->webview().evaluate_script(main, script);
    });
  };
  return Channel(callback_id, std::move(sink), std::move(queue));
}

std::expected<Channel, std::string> channel_arg(command::Host& host,
                                                std::shared_ptr<ChannelDataQueue> queue,
                                                const command::Invocation& invocation,
                                                std::string_view key) {
  // A call whose body is raw bytes has no named arguments, so no channel can be decoded from it.
  if (invocation.has_bytes_payload())
    return std::unexpected(command::bytes_payload_error(invocation.command, key));
  const nlohmann::json* value = invocation.raw_arg(key);
  if (value == nullptr) return std::unexpected(command::missing_key_error(invocation.command, key));
  // Non-string values are dumped only for the error text; for example, an argument of 42 is
  // reported as "invalid channel value `42`…".
  const std::string text = value->is_string() ? value->get<std::string>() : dump_json(*value);
  std::expected<std::uint32_t, std::string> id =
      value->is_string() ? parse_channel_string(text)
                         : std::unexpected(std::string("invalid channel string"));
  if (!id)
    return std::unexpected(
        command::invalid_args_error(invocation.command, key, invalid_channel_value_error(text)));
  return open_channel(host, std::move(queue), invocation.webview_label, *id);
}

}  // namespace pivlo::bridge
