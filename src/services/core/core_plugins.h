// The shell's core plugins ("path", "event", "window", "webview", "app", "resources", "image",
// "menu") in their registration order, for the assembly to install behind its own plugins.
#pragma once

#include <vector>

#include "command/host.h"
#include "command/plugin.h"

namespace pivlo::bridge {
class Bridge;
}
namespace pivlo::config {
struct BuiltInContext;
}

namespace pivlo::services::core {

std::vector<command::Plugin> make_core_plugins(command::Host& host, bridge::Bridge& bridge,
                                               const config::BuiltInContext& context);

}  // namespace pivlo::services::core
