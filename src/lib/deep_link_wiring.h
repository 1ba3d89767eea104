// Where deep links come from and where they go, wired in one place: the links of a later
// launch (handed over by the single-instance listener) and of this launch go to the deep-link
// service, and the service's deliveries are routed into the window `main`.
#pragma once

#include <memory>

#include "services/single_instance/single_instance_plugin.h"
#include "shell/app.h"

namespace pivlo::services {
class DeepLink;
}

namespace pivlo::app_lib {

// The setup hook: subscribes the routing to "deep-link://new-url" for good.
shell::SetupHook make_deep_link_setup_hook(std::shared_ptr<services::DeepLink> deep_link);

// A later launch's links become one delivery of `deep_link`; a launch without links raises a
// reopen on `backend`, which shows and focuses the window.
services::SecondLaunchHandler route_second_launches(platform::Backend& backend,
                                                    std::shared_ptr<services::DeepLink> deep_link);

}  // namespace pivlo::app_lib
