// The setup hook of the deep-link routing: kept apart from the routing itself,
// which needs no running application.
#include "lib/deep_link_routing.h"

#include <functional>

#include "services/deep_link/deep_link.h"
#include "shell/app.h"

namespace pivlo::app_lib {

shell::SetupHook make_deep_link_setup_hook() {
  return [](platform::MainThread, shell::App& app) -> std::expected<void, std::string> {
    auto& deep_link = app.require<services::DeepLink>();
    shell::App* owner = &app;
    deep_link.on_open_url([owner](const std::vector<url::Url>& links) {
      // Deliveries from the desktop come on the main thread and run at once; an emit from a
      // page arrives on a worker and is carried over.
      owner->on_main_sync<bool>(
          std::function<bool(platform::MainThread)>([owner, &links](platform::MainThread main) {
            route_deep_links(main, owner->window(main, "main"), owner->config().production_address,
                             links);
            return true;
          }));
    });
    return {};
  };
}

}  // namespace pivlo::app_lib
