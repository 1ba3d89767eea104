#include "services/deep_link/deep_link_plugin.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "bridge/event_hub.h"
#include "services/deep_link/deep_link.h"
#include "services/single_instance/process_arguments.h"
#include "shell/app.h"

namespace pivlo::services {
namespace {

constexpr const char* kUnsupported = "unsupported platform";

DeepLink::Events events_of(shell::App& app) {
  bridge::EventHub* hub = &app.events();
  return {[hub](const nlohmann::json& payload) {
            // Failing to emit (it cannot, for this valid name) leaves the delivery to be stored.
            (void)hub->emit(kDeepLinkEvent, payload);
          },
          [hub](std::function<void(const nlohmann::json&)> listener) {
            hub->listen_native(std::string(kDeepLinkEvent), bridge::EventTarget::any(),
                               [listener = std::move(listener)](const bridge::Event& event) {
                                 listener(event.payload);
                               });
          }};
}

void get_current(shell::Invocation invocation) {
  auto current = invocation.app->require<DeepLink>().get_current();
  if (!current) {
    invocation.responder.resolve_null();
    return;
  }
  invocation.responder.resolve(nlohmann::json(*current));
}

// Registration with the desktop happens at install time (the .desktop entry), not at run time.
void unsupported(shell::Invocation invocation) {
  if (auto protocol = invocation.arg<std::string>("protocol"); !protocol) {
    invocation.responder.reject(protocol.error());
    return;
  }
  invocation.responder.reject(std::string(kUnsupported));
}

}  // namespace

shell::Plugin make_deep_link_plugin() {
  shell::Plugin plugin;
  plugin.name = "deep-link";
  plugin.initialize = [](shell::App& app,
                         const nlohmann::json& section) -> std::expected<void, std::string> {
    auto config = parse_deep_link_config(section);
    if (!config) return std::unexpected(config.error());
    app.manage(std::make_shared<DeepLink>(std::move(*config), events_of(app)));
    return {};
  };
  plugin.commands.emplace("get_current", get_current);
  plugin.commands.emplace("register", unsupported);
  plugin.commands.emplace("unregister", unsupported);
  plugin.commands.emplace("is_registered", unsupported);
  plugin.on_app_event = [](platform::MainThread main, shell::App& app, platform::AppEvent event) {
    if (event != platform::AppEvent::Ready) return;
    if (auto deep_link = app.state<DeepLink>()) deep_link->on_ready(main, process_arguments());
  };
  return plugin;
}

}  // namespace pivlo::services
