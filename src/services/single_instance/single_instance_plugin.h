// The "single-instance" plugin: the first plugin set up. A later launch hands
// its arguments and working directory to the running instance and exits with
// status 0 before any window exists; the running instance receives them on a
// worker thread from Ready (launches before that wait on the socket) until the
// exit request, when the socket goes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.h"

namespace pivlo::services {

// Runs in the running instance, on the listener's worker thread, one launch at a time.
using SecondLaunchCallback = std::function<void(
    shell::App&, const std::vector<std::string>& arguments, const std::string& working_directory)>;

shell::Plugin make_single_instance_plugin(SecondLaunchCallback on_second_launch);

// The message this launch hands to a running instance (format written down where it is built).
std::string launch_handoff_message();

// Optional, main thread, before the shell opens the display and starts the web engine: runs the
// start-up check at once, so that a later launch hands over and exits without paying for them
// (most of a launch's time). The plugin's set-up then takes this outcome instead of checking
// again. Only for a process that registers the plugin: a listener nobody serves would swallow
// later launches.
void check_single_instance_early(std::string_view identifier);

}  // namespace pivlo::services
