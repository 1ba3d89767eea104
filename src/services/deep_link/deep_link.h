// The deep-link service: receives links of the application's URL schemes,
// announces each delivery as "deep-link://new-url" and keeps the latest one.
//
// On this desktop the links arrive as launch arguments: those of a later
// launch through the single-instance handoff, and the first instance's own at
// start (announced once the application is ready, after the setup hook has
// subscribed the routing).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/guarded.h"
#include "platform/main_thread.h"
#include "services/deep_link/deep_link_config.h"
#include "url/url.h"

namespace pivlo::services {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

class DeepLink {
 public:
  // What the service needs of the application's events.
  struct Events {
    // Emits kDeepLinkEvent to every target: page listeners first, then native listeners,
    // synchronously on the calling thread.
    std::function<void(const nlohmann::json& payload)> emit;
    // Subscribes a native listener to kDeepLinkEvent from any source.
    std::function<void(std::function<void(const nlohmann::json& payload)>)> listen;
  };

  DeepLink(DeepLinkConfig config, Events events);

  const DeepLinkConfig& config() const { return config_; }

  // Main thread. One delivery of links from the desktop. Until `on_ready` they are held, so
  // that the routing (subscribed by the setup hook) sees them; then handled in order.
  void deliver(platform::MainThread main, std::vector<url::Url> links);
  // Main thread, once the application is ready: the first instance's own launch links, then
  // the deliveries held so far.
  void on_ready(platform::MainThread main, const std::vector<std::string>& own_arguments);

  // Main thread. Announce, then replace the current links: a native listener that asks for the
  // current links while handling the event still sees the previous list.
  void handle_opened(platform::MainThread main, const std::vector<url::Url>& links);

  // Any thread. The latest delivered list; nullopt before the first delivery.
  std::optional<std::vector<std::string>> get_current();

  // The launch arguments that are absolute URLs of our schemes, in order. The program path
  // (the first argument) is never a link.
  std::vector<url::Url> links_in_arguments(const std::vector<std::string>& arguments) const;

  // Subscribes `handler` to "deep-link://new-url" from any source. It is called on the
  // emitting thread with the whole list, only when the payload is a JSON array of absolute
  // URL strings.
  void on_open_url(std::function<void(const std::vector<url::Url>& links)> handler);

  // The payload form of the event, both ways.
  static nlohmann::json links_payload(const std::vector<url::Url>& links);
  static std::optional<std::vector<url::Url>> parse_links_payload(const nlohmann::json& payload);

 private:
  DeepLinkConfig config_;
  Events events_;
  Guarded<std::optional<std::vector<std::string>>> current_;
  // Main thread only.
  bool ready_ = false;
  std::vector<std::vector<url::Url>> held_;
};

}  // namespace pivlo::services
