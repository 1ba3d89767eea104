#include "services/deep_link/launch_intake.h"

#include "services/deep_link/deep_link.h"
#include "shell/app.h"

namespace pivlo::services {

void take_second_launch(shell::App& app, const std::vector<std::string>& arguments,
                        const std::string& activation_token) {
  std::shared_ptr<DeepLink> deep_link = app.state<DeepLink>();
  std::vector<url::Url> links;
  if (deep_link) links = deep_link->links_in_arguments(arguments);
  if (links.empty()) {
    app.backend().raise_reopen(activation_token);
    return;
  }
  // The routing focuses `main` while the delivery runs: with the launch's token in force.
  app.backend().post_activated(
      activation_token, [deep_link, links = std::move(links)](platform::MainThread main) mutable {
        deep_link->deliver(main, std::move(links));
      });
}

}  // namespace pivlo::services
