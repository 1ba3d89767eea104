// The "single-instance" plugin: the first plugin set up. A later launch hands
// its arguments and working directory to the running instance and exits with
// status 0 before any window exists; the running instance receives them on a
// worker thread for the life of the process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/plugin.h"

namespace pivlo::services {

// Runs in the running instance, on the listener's worker thread, one launch at a time.
using SecondLaunchCallback = std::function<void(
    shell::App&, const std::vector<std::string>& arguments, const std::string& working_directory)>;

shell::Plugin make_single_instance_plugin(SecondLaunchCallback on_second_launch);

}  // namespace pivlo::services
