// The "deep-link" plugin: the page commands `get_current`, `register`, `unregister` and
// `is_registered` over the application's `DeepLink` service, which this file also makes.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "command/plugin.h"
#include "services/deep_link/deep_link.h"

namespace pivlo::bridge {
class EventHub;
}

namespace pivlo::services {

// The service, configured by the plugin's section of the configuration; deliveries travel as
// events of `hub`. The error says what is wrong with the section.
std::expected<std::shared_ptr<DeepLink>, std::string> make_deep_link(const nlohmann::json& section,
                                                                     bridge::EventHub& hub);

// `own_arguments`: this process's command line (program path first), whose links become the
// current ones at Ready.
command::Plugin make_deep_link_plugin(std::shared_ptr<DeepLink> deep_link,
                                      std::vector<std::string> own_arguments);

}  // namespace pivlo::services
