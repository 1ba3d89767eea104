/*
 * Holds link deliveries until the application is ready, then announces each through the emit
 * callback and records its hrefs as the current list. deliver queues while ready_ is false;
 * on_ready sets it once, handles links found in the process's own arguments, then replays the
 * queued deliveries in arrival order. handle_opened emits before it replaces current_, which
 * get_current copies out under its guard from any thread. links_payload and parse_links_payload
 * convert between URLs and the JSON array of hrefs that on_open_url's listeners receive.
 */
#include "services/deep_link/deep_link.h"

#include <nlohmann/json.hpp>

namespace pivlo::services {

DeepLink::DeepLink(DeepLinkConfig config, Events events)
    : config_(std::move(config)), events_(std::move(events)) {}

void DeepLink::deliver(platform::MainThread main, std::vector<url::Url> links) {
  if (!ready_) {
    held_.push_back(std::move(links));
    return;
  }
  handle_opened(main, links);
}

void DeepLink::on_ready(platform::MainThread main, const std::vector<std::string>& own_arguments) {
  if (ready_) return;
  ready_ = true;
  if (auto links = links_in_arguments(own_arguments); !links.empty()) handle_opened(main, links);
  // A moved-from vector's contents are unspecified, so clear puts held_ in a known empty state
  // before the replay.
  auto held = std::move(held_);
  held_.clear();
  for (const auto& links : held) handle_opened(main, links);
}

void DeepLink::handle_opened(platform::MainThread, const std::vector<url::Url>& links) {
  // Without an emit callback nothing is announced, but the current list is still replaced.
  if (events_.emit) events_.emit(links_payload(links));
  std::vector<std::string> texts;
  texts.reserve(links.size());
  for (const auto& link : links) texts.push_back(link.href());
  *current_.lock() = std::move(texts);
}

std::optional<std::vector<std::string>> DeepLink::get_current() {
  return current_.with([](const auto& current) { return current; });
}

std::vector<url::Url> DeepLink::links_in_arguments(
    const std::vector<std::string>& arguments) const {
  std::vector<url::Url> links;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    auto parsed = url::parse(arguments[i]);
    if (parsed && config_.has_scheme(parsed->scheme)) links.push_back(std::move(*parsed));
  }
  return links;
}

void DeepLink::on_open_url(std::function<void(const std::vector<url::Url>& links)> handler) {
  if (!events_.listen) return;
  events_.listen([handler = std::move(handler)](const nlohmann::json& payload) {
    if (auto links = parse_links_payload(payload)) handler(*links);
  });
}

nlohmann::json DeepLink::links_payload(const std::vector<url::Url>& links) {
  nlohmann::json payload = nlohmann::json::array();
  for (const auto& link : links) payload.push_back(link.href());
  return payload;
}

std::optional<std::vector<url::Url>> DeepLink::parse_links_payload(const nlohmann::json& payload) {
  if (!payload.is_array()) return std::nullopt;
  std::vector<url::Url> links;
  links.reserve(payload.size());
  for (const auto& element : payload) {
    // One non-string or unparsable element rejects the whole payload, so a handler never sees a
    // partial list.
    if (!element.is_string()) return std::nullopt;
    auto parsed = url::parse(element.get_ref<const std::string&>());
    if (!parsed) return std::nullopt;
    links.push_back(std::move(*parsed));
  }
  return links;
}

}  // namespace pivlo::services
