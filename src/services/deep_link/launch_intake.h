// How this desktop hands the running application a later launch: its deep
// links become one delivery, and a launch without links asks the running
// instance to come forward, as clicking the Dock icon would.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pivlo::platform {
class Backend;
}

namespace pivlo::services {

class DeepLink;

// Any thread. `arguments` are the later launch's, program path first; `activation_token` is its
// desktop's consent to bring the window forward (empty: none). Without `deep_link` no argument
// counts as a link.
void take_second_launch(platform::Backend& backend, std::shared_ptr<DeepLink> deep_link,
                        const std::vector<std::string>& arguments,
                        const std::string& activation_token = {});

}  // namespace pivlo::services
