// The shell's core plugins ("path", "event", "window", "webview", "app",
// "resources", "image", "menu"), in registration order. Provided by the
// native services; the builder registers them behind the application's plugins.
#pragma once

#include <vector>

#include "shell/plugin.h"

namespace pivlo::shell {

std::vector<Plugin> make_core_plugins();

}  // namespace pivlo::shell
