#include "services/deep_link/launch_intake.h"

#include "platform/backend.h"
#include "services/deep_link/deep_link.h"

namespace pivlo::services {

void take_second_launch(platform::Backend& backend, std::shared_ptr<DeepLink> deep_link,
                        const std::vector<std::string>& arguments,
                        const std::string& activation_token) {
  std::vector<url::Url> links;
  if (deep_link) links = deep_link->links_in_arguments(arguments);
  if (links.empty()) {
    backend.raise_reopen(activation_token);
    return;
  }
  // The routing focuses `main` while the delivery runs: with the launch's token in force.
  backend.post_activated(
      activation_token,
      [deep_link = std::move(deep_link), links = std::move(links)](
          platform::MainThread main) mutable { deep_link->deliver(main, std::move(links)); });
}

}  // namespace pivlo::services
