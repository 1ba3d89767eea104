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

#include "command/host.h"
#include "command/plugin.h"

namespace pivlo::services {

// One later launch, as the running instance receives it.
struct SecondLaunch {
  std::vector<std::string> arguments;  // program path first, the launch's own options removed
  std::string activation_token;        // the desktop's consent to bring a window forward, or ""
  std::string working_directory;
};

// Runs in the running instance, on the listener's worker thread, one launch at a time.
using SecondLaunchHandler = std::function<void(const SecondLaunch&)>;

// The rendezvous is named after `identifier`; a launch that asks to quit ends `host`'s loop as
// the Quit menu item does, every other goes to `on_second_launch`.
command::Plugin make_single_instance_plugin(command::Host& host, std::string identifier,
                                            SecondLaunchHandler on_second_launch);

// The message this launch hands to a running instance (format written down where it is built).
std::string launch_handoff_message();

// Optional, main thread, before the shell opens the display and starts the web engine: runs the
// start-up check at once, so that a later launch hands over and exits without paying for them
// (most of a launch's time). The plugin's set-up then takes this outcome instead of checking
// again. Only for a process that registers the plugin: a listener nobody serves would swallow
// later launches.
void check_single_instance_early(std::string_view identifier);

}  // namespace pivlo::services
