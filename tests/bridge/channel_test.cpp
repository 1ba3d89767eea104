/*
 * Tests the bridge channel helpers. channel_message_script either puts a message inline in a
 * runCallback script, or stores it in a ChannelDataQueue and returns a fetchChannelData script
 * that names the stored data id. JSON and byte payloads switch to the fetch form at different
 * sizes. The tests also check that Channel numbers messages sent from several threads without gaps
 * and ends with an end marker. They check that data ids come from one counter shared by all
 * queues, and how "__CHANNEL__:ID" argument strings are parsed or rejected.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "base/guarded.h"
#include "bridge/channel.h"

namespace pivlo::bridge {
namespace {

// Tells the queued form from the inline form by looking for the fetch call in the script.
bool fetches(const std::string& script) {
  return script.find("fetchChannelData(") != std::string::npos;
}

// A JSON string literal of exactly `size` bytes.
std::string json_of_size(std::size_t size) { return "\"" + std::string(size - 2, 'x') + "\""; }

// The JSON cutoff lies between 8191 and 8192 bytes: an 8191-byte literal is placed verbatim in the
// script and nothing is queued, while one byte more queues the payload.
TEST(Channel, JsonInlineUpTo8191BytesThenFetched) {
  ChannelDataQueue queue;
  const std::string inline_json = json_of_size(8191);
  const std::string script = channel_message_script(5, 0, inline_json, queue);
  EXPECT_EQ(script, "window.__SHELL_INTERNALS__.runCallback(5, { message: " + inline_json +
                        ", index: 0 })");
  EXPECT_EQ(queue.size(), 0u);

  const std::string fetched = channel_message_script(5, 1, json_of_size(8192), queue);
  EXPECT_TRUE(fetches(fetched)) << fetched.substr(0, 200);
  EXPECT_EQ(queue.size(), 1u);
}

// Bytes below 1024 are written inline as a Uint8Array literal whose buffer is passed. At 1024
// bytes they are queued instead.
TEST(Channel, BytesInlineBelow1024ThenFetched) {
  ChannelDataQueue queue;
  const std::string small = channel_message_script(9, 3, platform::Bytes(1023, 1), queue);
  EXPECT_EQ(
      small.rfind("window.__SHELL_INTERNALS__.runCallback(9, { message: new Uint8Array([1,1,", 0),
      0u);
  EXPECT_TRUE(small.ends_with("]).buffer, index: 3 })"));
  EXPECT_EQ(queue.size(), 0u);

  const std::string large = channel_message_script(9, 4, platform::Bytes(1024, 1), queue);
  EXPECT_TRUE(fetches(large));
  ASSERT_EQ(queue.size(), 1u);
}

TEST(Channel, FetchScriptNamesTheDataIdAndIndex) {
  ChannelDataQueue queue;
  const std::string script = channel_message_script(7, 42, platform::Bytes(4096, 2), queue);
  const std::string prefix = "window.__SHELL_INTERNALS__.fetchChannelData(7, 42, ";
  ASSERT_TRUE(script.starts_with(prefix)) << script;
  // Takes the id between the prefix and the closing parenthesis, so "fetchChannelData(7, 42, 17)"
  // yields "17".
  const std::string id_text = script.substr(prefix.size(), script.size() - prefix.size() - 1);
  EXPECT_EQ(script, prefix + id_text + ")");
  auto taken = queue.take(static_cast<std::uint32_t>(std::stoul(id_text)));
  ASSERT_TRUE(taken);
  EXPECT_EQ(std::get<platform::Bytes>(*taken).size(), 4096u);
  // take removes the entry, so a second take of the same id finds nothing.
  EXPECT_FALSE(queue.take(static_cast<std::uint32_t>(std::stoul(id_text))));  // taken once
}

// Four threads each send 50 messages, giving indexes 0 through 199. close then sends the end
// message at index 200. A set of 201 distinct values with maximum 200 therefore rules out both
// gaps and duplicates.
TEST(Channel, NumbersMessagesAcrossThreadsWithoutGaps) {
  Guarded<std::vector<std::string>> scripts;
  auto queue = std::make_shared<ChannelDataQueue>();
  Channel channel(
      3, [&](std::string s) { scripts.lock()->push_back(std::move(s)); }, queue);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) channel.send(nlohmann::json{{"i", i}});
    });
  for (auto& t : threads) t.join();
  channel.close();

  std::set<int> indexes;
  auto all = scripts.lock();
  for (const std::string& s : *all) {
    // Adding 7 skips "index: ", and stoi stops at the space that follows the number.
    const auto at = s.find("index: ") + 7;
    indexes.insert(std::stoi(s.substr(at)));
  }
  EXPECT_EQ(indexes.size(), 201u);
  EXPECT_EQ(*indexes.rbegin(), 200);
  EXPECT_EQ(all->back(), "window.__SHELL_INTERNALS__.runCallback(3, { end: true, index: 200 })");
}

// Consecutive ids from two separate queues show that the counter is shared rather than kept per
// queue.
TEST(Channel, DataIdsComeFromOneCounter) {
  ChannelDataQueue a, b;
  const std::uint32_t first = a.push(std::string("1"));
  const std::uint32_t second = b.push(std::string("2"));
  EXPECT_EQ(second, first + 1);
}

// The prefix is case sensitive and a leading "+" is accepted. The largest accepted value is
// 4294967295, the uint32 maximum. Empty, negative, overflowing or trailing-garbage ids fail with
// "invalid channel ID", while a wrong prefix fails with "invalid channel string".
TEST(Channel, ArgumentStrings) {
  EXPECT_EQ(parse_channel_string("__CHANNEL__:12"), 12u);
  EXPECT_EQ(parse_channel_string("__CHANNEL__:+12"), 12u);
  EXPECT_EQ(parse_channel_string("__CHANNEL__:4294967295"), 4294967295u);
  const std::pair<std::string, std::string> failures[] = {
      {"12", "invalid channel string"},
      {"__channel__:12", "invalid channel string"},
      {"__CHANNEL__:", "invalid channel ID"},
      {"__CHANNEL__:-1", "invalid channel ID"},
      {"__CHANNEL__:4294967296", "invalid channel ID"},
      {"__CHANNEL__:1x", "invalid channel ID"},
  };
  for (const auto& [text, error] : failures) EXPECT_EQ(parse_channel_string(text).error(), error);
  EXPECT_EQ(invalid_channel_value_error("x"),
            "invalid channel value `x`, expected a string in the `__CHANNEL__:ID` format");
}

}  // namespace
}  // namespace pivlo::bridge
