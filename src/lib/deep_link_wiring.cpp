#include "lib/deep_link_wiring.h"

#include <functional>

#include "lib/deep_link_routing.h"
#include "services/deep_link/deep_link.h"
#include "services/deep_link/launch_intake.h"

namespace pivlo::app_lib {

shell::SetupHook make_deep_link_setup_hook(std::shared_ptr<services::DeepLink> deep_link) {
  return [deep_link = std::move(deep_link)](platform::MainThread,
                                            shell::App& app) -> std::expected<void, std::string> {
    shell::App* owner = &app;
    deep_link->on_open_url([owner](const std::vector<url::Url>& links) {
      // Deliveries from the desktop come on the main thread and run at once; an emit from a
      // page arrives on a worker and is carried over.
      owner->run_on_main([owner, &links](platform::MainThread main) {
        route_deep_links(main, owner->window(main, "main"), owner->config().production_address,
                         links);
      });
    });
    return {};
  };
}

services::SecondLaunchHandler route_second_launches(platform::Backend& backend,
                                                    std::shared_ptr<services::DeepLink> deep_link) {
  return [&backend, deep_link = std::move(deep_link)](const services::SecondLaunch& launch) {
    services::take_second_launch(backend, deep_link, launch.arguments, launch.activation_token);
  };
}

}  // namespace pivlo::app_lib
