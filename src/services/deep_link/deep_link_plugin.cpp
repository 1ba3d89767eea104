/*
 * Builds the DeepLink service from its configuration section and wraps it as the "deep-link"
 * command plugin. make_deep_link parses the section and hands the service two callbacks over the
 * event hub. One emits deliveries as kDeepLinkEvent; the other subscribes native listeners to that
 * event from any target. make_deep_link_plugin then exposes get_current plus three registration
 * commands that end in rejection. It forwards the Ready app event so the process's own arguments
 * are examined at that point.
 */
#include "services/deep_link/deep_link_plugin.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "bridge/event_hub.h"
#include "command/invocation.h"
#include "services/deep_link/deep_link_config.h"

namespace pivlo::services {
namespace {

constexpr const char* kUnsupported = "unsupported platform";

// The hub is captured by raw pointer, so it must outlive these callbacks and the service that
// holds them.
DeepLink::Events events_of(bridge::EventHub& events) {
  bridge::EventHub* hub = &events;
  return {[hub](const nlohmann::json& payload) {
            // Failing to emit (it cannot, for this valid name) leaves the delivery to be stored.
            (void)hub->emit(kDeepLinkEvent, payload);
          },
          [hub](std::function<void(const nlohmann::json&)> listener) {
            // Each listener is wrapped so it receives only the event's payload, not the whole
            // event.
            hub->listen_native(std::string(kDeepLinkEvent), bridge::EventTarget::any(),
                               [listener = std::move(listener)](const bridge::Event& event) {
                                 listener(event.payload);
                               });
          }};
}

// With no current link the command resolves with null rather than rejecting; otherwise the link is
// converted to JSON.
void get_current(DeepLink& deep_link, const command::Invocation& invocation) {
  auto current = deep_link.get_current();
  if (!current) {
    invocation.responder.resolve_null();
    return;
  }
  invocation.responder.resolve(nlohmann::json(*current));
}

// Registration with the desktop happens at install time (the .desktop entry), not at run time.
void unsupported(command::Invocation invocation) {
  // A missing or mistyped `protocol` argument is rejected with the argument's own error, before
  // the platform refusal.
  if (auto protocol = invocation.arg<std::string>("protocol"); !protocol) {
    invocation.responder.reject(protocol.error());
    return;
  }
  invocation.responder.reject(std::string(kUnsupported));
}

}  // namespace

std::expected<std::shared_ptr<DeepLink>, std::string> make_deep_link(const nlohmann::json& section,
                                                                     bridge::EventHub& hub) {
  auto config = parse_deep_link_config(section);
  if (!config) return std::unexpected(config.error());
  return std::make_shared<DeepLink>(std::move(*config), events_of(hub));
}

command::Plugin make_deep_link_plugin(std::shared_ptr<DeepLink> deep_link,
                                      std::vector<std::string> own_arguments) {
  command::Plugin plugin;
  plugin.name = "deep-link";
  plugin.commands.emplace("get_current", [deep_link](command::Invocation invocation) {
    get_current(*deep_link, invocation);
  });
  plugin.commands.emplace("register", unsupported);
  plugin.commands.emplace("unregister", unsupported);
  plugin.commands.emplace("is_registered", unsupported);
  // Only Ready is acted on. The handler shares ownership of the service and owns the argument
  // list, so both live as long as the plugin's handler.
  plugin.on_app_event = [deep_link, own_arguments = std::move(own_arguments)](
                            platform::MainThread main, platform::AppEvent event) {
    if (event == platform::AppEvent::Ready) deep_link->on_ready(main, own_arguments);
  };
  return plugin;
}

}  // namespace pivlo::services
