/*
 * Turns native channel messages into scripts evaluated in a page. Each Channel numbers its
 * messages from an atomic counter in shared State and hands every script to its sink. Payloads
 * within the inline limits are written straight into a callback script. Larger ones are stored in
 * the ChannelDataQueue under a process-wide data id, and the script asks the page to fetch them by
 * that id. Copies of a Channel share one State, so they continue the same index sequence and use
 * the same queue.
 */
#include "bridge/channel.h"

#include <nlohmann/json.hpp>

#include "access/command_identifier.h"
#include "base/script_literal.h"
#include "bridge/ipc_message.h"
#include "bridge/json_text.h"

namespace pivlo::bridge {
namespace {

// One counter serves every queue, so data ids are distinct across queues in the process until the
// 32-bit value wraps; after a wrap, insert_or_assign replaces any entry still waiting under the
// same id.
std::atomic<std::uint32_t> g_next_data_id{0};

// The page's transport fetches the data with the functions it took at document start.
std::string fetch_script(std::uint32_t callback_id, std::uint32_t index, std::uint32_t data_id) {
  // The numbers go in as decimal text in the order callback, index, data id; for example (5, 2,
  // 17) gives "window.__SHELL_INTERNALS__.fetchChannelData(5, 2, 17)".
  return "window.__SHELL_INTERNALS__.fetchChannelData(" + std::to_string(callback_id) + ", " +
         std::to_string(index) + ", " + std::to_string(data_id) + ")";
}

}  // namespace

std::uint32_t ChannelDataQueue::push(ChannelPayload payload) {
  // Relaxed ordering is enough because only the id's uniqueness matters; the map itself is
  // protected by the Guarded lock.
  const std::uint32_t id = g_next_data_id.fetch_add(1, std::memory_order_relaxed);
  entries_.lock()->insert_or_assign(id, std::move(payload));
  return id;
}

// Taking removes the entry, so a second fetch of the same id yields nullopt.
std::optional<ChannelPayload> ChannelDataQueue::take(std::uint32_t id) {
  auto entries = entries_.lock();
  const auto it = entries->find(id);
  if (it == entries->end()) return std::nullopt;
  ChannelPayload payload = std::move(it->second);
  entries->erase(it);
  return payload;
}

std::size_t ChannelDataQueue::size() { return entries_.lock()->size(); }

std::string channel_message_script(std::uint32_t callback_id, std::uint32_t index,
                                   ChannelPayload payload, ChannelDataQueue& queue) {
  // Both limits are inclusive: 8191 bytes of JSON text are inlined and 8192 are queued; 1023 raw
  // bytes are inlined and 1024 are queued. The JSON text is spliced into the script unchanged.
  if (const auto* json = std::get_if<std::string>(&payload); json && json->size() <= kMaxInlineJson)
    return run_callback_script(callback_id,
                               "{ message: " + *json + ", index: " + std::to_string(index) + " }");
  // Bytes are written as a JSON number array, wrapped in a Uint8Array and passed as its
  // ArrayBuffer.
  if (const auto* bytes = std::get_if<platform::Bytes>(&payload);
      bytes && bytes->size() <= kMaxInlineBytes)
    return run_callback_script(callback_id, "{ message: new Uint8Array(" + json_byte_array(*bytes) +
                                                ").buffer, index: " + std::to_string(index) + " }");
  // Only oversized payloads of either kind reach this point; each waits in the queue until the
  // page's fetch takes it.
  const std::uint32_t data_id = queue.push(std::move(payload));
  return fetch_script(callback_id, index, data_id);
}

// The end marker uses up an index like any message, so its place comes after every message sent
// before it.
std::string channel_end_script(std::uint32_t callback_id, std::uint32_t index) {
  return run_callback_script(callback_id, "{ end: true, index: " + std::to_string(index) + " }");
}

// Only the text after the prefix is parsed: "__CHANNEL__:42" gives 42, "channel:42" fails as an
// invalid string, and "__CHANNEL__:x" fails as an invalid ID.
std::expected<std::uint32_t, std::string> parse_channel_string(std::string_view text) {
  if (!text.starts_with(kChannelPrefix))
    return std::unexpected(std::string("invalid channel string"));
  const std::optional<std::uint32_t> id = parse_u32(text.substr(kChannelPrefix.size()));
  if (!id) return std::unexpected(std::string("invalid channel ID"));
  return *id;
}

std::string invalid_channel_value_error(std::string_view value) {
  return "invalid channel value `" + std::string(value) + "`, expected a string in the `" +
         std::string(kChannelPrefix) + "ID` format";
}

struct Channel::State {
  std::uint32_t callback_id;
  ScriptSink sink;
  std::shared_ptr<ChannelDataQueue> queue;
  std::atomic<std::uint32_t> next_index{0};
};

Channel::Channel(std::uint32_t callback_id, ScriptSink sink,
                 std::shared_ptr<ChannelDataQueue> queue)
    : state_(std::make_shared<State>()) {
  state_->callback_id = callback_id;
  state_->sink = std::move(sink);
  state_->queue = std::move(queue);
}

std::uint32_t Channel::id() const { return state_->callback_id; }

void Channel::send(const nlohmann::json& message) const { send_json_text(dump_json(message)); }

void Channel::send_json_text(std::string json_text) const {
  // fetch_add gives each send a distinct index even across threads; that index, not the order in
  // which the sink runs, is what records the sending order.
  const std::uint32_t index = state_->next_index.fetch_add(1, std::memory_order_relaxed);
  state_->sink(
      channel_message_script(state_->callback_id, index, std::move(json_text), *state_->queue));
}

void Channel::send_bytes(platform::Bytes bytes) const {
  const std::uint32_t index = state_->next_index.fetch_add(1, std::memory_order_relaxed);
  state_->sink(
      channel_message_script(state_->callback_id, index, std::move(bytes), *state_->queue));
}

void Channel::close() const {
  const std::uint32_t index = state_->next_index.fetch_add(1, std::memory_order_relaxed);
  state_->sink(channel_end_script(state_->callback_id, index));
}

}  // namespace pivlo::bridge
