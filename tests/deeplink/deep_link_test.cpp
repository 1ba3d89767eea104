// The deep-link service on its own: its configuration, which launch arguments
// are links, the announce-then-store order, the hold until ready, and the
// listener adaptor's reading of the event payload.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main_thread_mint.h"
#include "services/deep_link/deep_link.h"

namespace pivlo {
namespace {

using services::DeepLink;

// Compares links by their serialised href, which is normalised by the URL parser.
std::vector<std::string> hrefs(const std::vector<url::Url>& links) {
  std::vector<std::string> texts;
  for (const auto& link : links) texts.push_back(link.href());
  return texts;
}

// A configuration that fails to parse is recorded as a test failure, and a default configuration
// is returned so the case can go on.
services::DeepLinkConfig config_of(const char* json) {
  auto config = services::parse_deep_link_config(nlohmann::json::parse(json));
  EXPECT_TRUE(config.has_value()) << json;
  return config.value_or(services::DeepLinkConfig{});
}

// Events as the application's hub gives them: emit reaches the native listeners synchronously.
struct RecordingEvents {
  std::vector<std::string> emitted;  // as JSON text
  std::vector<std::function<void(const nlohmann::json&)>> listeners;
  std::function<void(const nlohmann::json&)> on_emit;

  // Both functions capture `this`, so this object must outlive the DeepLink built from them.
  DeepLink::Events events() {
    return {[this](const nlohmann::json& payload) {
              emitted.push_back(payload.dump());
              if (on_emit) on_emit(payload);
              for (auto& listener : listeners) listener(payload);
            },
            [this](std::function<void(const nlohmann::json&)> listener) {
              listeners.push_back(std::move(listener));
            }};
  }
};

TEST(DeepLinkConfig, ReadsOneProtocolOrAList) {
  struct Case {
    const char* json;
    std::vector<std::string> present, absent;
  } cases[] = {
      {R"({"desktop":{"schemes":["pivlo"]}})", {"pivlo", "PIVLO", "Pivlo"}, {"https", "pivl"}},
      {R"({"desktop":[{"schemes":["a"]},{"schemes":["b","c"],"domains":["x.io"],"name":"n",
           "role":"Viewer"}],"mobile":[{"host":"ignored"}]})",
       {"a", "b", "c"},
       {"x.io", "n"}},
      {"null", {}, {"pivlo"}},
      {"{}", {}, {"pivlo"}},
      {R"({"desktop":{"schemes":[],"domains":[]}})", {}, {"pivlo"}},
  };
  for (const auto& c : cases) {
    auto config = config_of(c.json);
    for (const auto& scheme : c.present) EXPECT_TRUE(config.has_scheme(scheme)) << c.json;
    for (const auto& scheme : c.absent) EXPECT_FALSE(config.has_scheme(scheme)) << c.json;
  }
}

TEST(DeepLinkConfig, RefusesMalformedSections) {
  const char* cases[] = {
      R"("pivlo")",
      R"({"desktop":3})",
      R"({"desktop":{"schemes":"pivlo"}})",
      R"({"desktop":{"schemes":[1]}})",
      R"({"desktop":{"schemes":["pivlo"],"name":3}})",
      R"({"desktop":[{"schemes":["a"]},"b"]})",
  };
  for (const char* json : cases) {
    auto config = services::parse_deep_link_config(nlohmann::json::parse(json));
    ASSERT_FALSE(config.has_value()) << json;
    // rfind(..., 0) == 0 is a prefix test: every refusal's message must start with this text.
    EXPECT_EQ(config.error().rfind("invalid deep-link configuration: ", 0), 0u) << config.error();
  }
}

TEST(DeepLinkIntake, TakesLinksOfOurSchemesFromLaunchArguments) {
  RecordingEvents recording;
  DeepLink deep_link(config_of(R"({"desktop":{"schemes":["pivlo"]}})"), recording.events());
  // The program path is never a link, even when it looks like one.
  std::vector<std::string> arguments{"pivlo://program-path",
                                     "pivlo://cb?code=abc#x",
                                     "https://example.com/",
                                     "not a url",
                                     "",
                                     "PIVLO://Host/p#f",
                                     "pivlo:opaque",
                                     "pivlo"};
  EXPECT_EQ(
      hrefs(deep_link.links_in_arguments(arguments)),
      (std::vector<std::string>{"pivlo://cb?code=abc#x", "pivlo://Host/p#f", "pivlo:opaque"}));
}

TEST(DeepLinkIntake, AnnouncesBeforeReplacingTheCurrentLinks) {
  const auto main = testing::MainThreadMint::mint();
  RecordingEvents recording;
  DeepLink deep_link(config_of(R"({"desktop":{"schemes":["pivlo"]}})"), recording.events());
  std::vector<std::optional<std::vector<std::string>>> seen_while_announcing;
  // Reads the stored links at the moment of each emit; the first emit seeing nullopt shows that
  // the announcement comes before the store.
  recording.on_emit = [&](const nlohmann::json&) {
    seen_while_announcing.push_back(deep_link.get_current());
  };
  EXPECT_EQ(deep_link.get_current(), std::nullopt);

  auto first = deep_link.links_in_arguments({"app", "pivlo://one", "pivlo://two?x"});
  deep_link.handle_opened(main, first);
  deep_link.handle_opened(main, deep_link.links_in_arguments({"app", "pivlo://three"}));
  // An empty list is still announced, as "[]", and stored as an empty current list.
  deep_link.handle_opened(main, {});

  EXPECT_EQ(recording.emitted, (std::vector<std::string>{R"(["pivlo://one","pivlo://two?x"])",
                                                         R"(["pivlo://three"])", "[]"}));
  ASSERT_EQ(seen_while_announcing.size(), 3u);
  EXPECT_EQ(seen_while_announcing[0], std::nullopt);
  EXPECT_EQ(seen_while_announcing[1], (std::vector<std::string>{"pivlo://one", "pivlo://two?x"}));
  EXPECT_EQ(seen_while_announcing[2], (std::vector<std::string>{"pivlo://three"}));
  // Replaced whole, never merged.
  EXPECT_EQ(deep_link.get_current(), std::vector<std::string>{});
}

TEST(DeepLinkIntake, HoldsDeliveriesUntilReadyThenOwnLaunchLinksFirst) {
  const auto main = testing::MainThreadMint::mint();
  RecordingEvents recording;
  DeepLink deep_link(config_of(R"({"desktop":{"schemes":["pivlo"]}})"), recording.events());
  // Before on_ready, a delivery is held back and nothing is emitted.
  deep_link.deliver(main, deep_link.links_in_arguments({"app", "pivlo://handed-over"}));
  EXPECT_TRUE(recording.emitted.empty());

  // on_ready announces the links in its own launch arguments first, then releases held deliveries
  // in order. The repeated call on the next line adds nothing.
  deep_link.on_ready(main, {"/usr/bin/pivlo", "pivlo://at-start"});
  deep_link.on_ready(main, {"/usr/bin/pivlo", "pivlo://at-start"});  // once only
  // After ready, a delivery is emitted at once.
  deep_link.deliver(main, deep_link.links_in_arguments({"app", "pivlo://later"}));
  EXPECT_EQ(recording.emitted,
            (std::vector<std::string>{R"(["pivlo://at-start"])", R"(["pivlo://handed-over"])",
                                      R"(["pivlo://later"])"}));
}

TEST(DeepLinkIntake, ReadyWithoutLaunchLinksAnnouncesNothing) {
  const auto main = testing::MainThreadMint::mint();
  RecordingEvents recording;
  DeepLink deep_link(config_of(R"({"desktop":{"schemes":["pivlo"]}})"), recording.events());
  // Neither argument after the program path is a pivlo link, so nothing is announced and nothing
  // is stored.
  deep_link.on_ready(main, {"/usr/bin/pivlo", "--flag", "https://example.com/"});
  EXPECT_TRUE(recording.emitted.empty());
  EXPECT_EQ(deep_link.get_current(), std::nullopt);
}

TEST(DeepLinkListener, CalledOnlyForAnArrayOfAbsoluteUrlStrings) {
  struct Case {
    const char* payload;
    std::optional<std::vector<std::string>> delivered;
  } cases[] = {
      {R"(["pivlo://a?x=1","pivlo://b#f"])",
       std::vector<std::string>{"pivlo://a?x=1", "pivlo://b#f"}},
      {R"(["https://example.com"])", std::vector<std::string>{"https://example.com/"}},
      {"[]", std::vector<std::string>{}},
      {R"({"url":"pivlo://a"})", std::nullopt},
      {R"("pivlo://a")", std::nullopt},
      {"[1]", std::nullopt},
      {R"(["pivlo://a",null])", std::nullopt},
      {R"(["relative/path"])", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    RecordingEvents recording;
    // The configuration is "null", so it has no schemes; the listener's check is only the
    // payload's shape and that each string is an absolute URL.
    DeepLink deep_link(config_of("null"), recording.events());
    std::optional<std::vector<std::string>> delivered;
    deep_link.on_open_url([&](const std::vector<url::Url>& links) { delivered = hrefs(links); });
    // on_open_url must register exactly one listener with the events object, which the test then
    // calls directly.
    ASSERT_EQ(recording.listeners.size(), 1u);
    recording.listeners[0](nlohmann::json::parse(c.payload));
    EXPECT_EQ(delivered, c.delivered) << c.payload;
  }
}

}  // namespace
}  // namespace pivlo
