// Channels: streams of messages from native code to one page callback.
// Small messages ride inside the evaluated script; large ones wait in the
// channel-data queue until the page fetches them over the bridge.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "base/guarded.h"
#include "platform/types.h"

namespace pivlo::bridge {

inline constexpr std::size_t kMaxInlineJson = 8191;   // bytes of JSON text, inclusive
inline constexpr std::size_t kMaxInlineBytes = 1023;  // raw bytes, inclusive
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// JSON text or raw bytes.
using ChannelPayload = std::variant<std::string, platform::Bytes>;

// Payloads waiting for the page's fetch, by data id. Ids come from one process-wide counter.
class ChannelDataQueue {
 public:
  std::uint32_t push(ChannelPayload payload);
  std::optional<ChannelPayload> take(std::uint32_t id);
  std::size_t size();

 private:
  Guarded<std::map<std::uint32_t, ChannelPayload>> entries_;
};

// Evaluates a script in the channel's page; callable from any thread.
using ScriptSink = std::function<void(std::string script)>;

class Channel {
 public:
  Channel(std::uint32_t callback_id, ScriptSink sink, std::shared_ptr<ChannelDataQueue> queue);

  std::uint32_t id() const;
  // Any thread; each message gets the next number of this channel.
  void send(const nlohmann::json& message) const;
  void send_json_text(std::string json_text) const;
  void send_bytes(platform::Bytes bytes) const;
  void close() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The script that delivers message `index` of channel `callback_id`; large
// payloads are pushed to `queue` and fetched by the script.
std::string channel_message_script(std::uint32_t callback_id, std::uint32_t index,
                                   ChannelPayload payload, ChannelDataQueue& queue);
std::string channel_end_script(std::uint32_t callback_id, std::uint32_t index);

// "__CHANNEL__:<id>" -> the callback id; failures "invalid channel string" / "invalid channel ID".
std::expected<std::uint32_t, std::string> parse_channel_string(std::string_view text);
// The argument-decoding text for a value that is not a channel.
std::string invalid_channel_value_error(std::string_view value);

}  // namespace pivlo::bridge
