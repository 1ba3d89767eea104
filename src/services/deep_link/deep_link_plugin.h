// The "deep-link" plugin: its service object `DeepLink` and the page commands
// `get_current`, `register`, `unregister` and `is_registered`.
#pragma once

#include "shell/plugin.h"

namespace pivlo::services {

shell::Plugin make_deep_link_plugin();

}  // namespace pivlo::services
