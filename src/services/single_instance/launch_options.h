// Options a launch carries beside its links ("--quit", "--activation-token=<token>"). They
// travel in the handoff as ordinary arguments: a running instance of an older build ignores
// them, because it acts only on arguments that parse as links. A receiver takes them out
// before its link and reopen logic.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pivlo::services {

// Asks the running instance to quit, as its Quit menu item does.
inline constexpr std::string_view kQuitOption = "--quit";

struct LaunchArguments {
  std::vector<std::string> arguments;  // program path first, then everything but the options
  std::vector<std::string> options;    // in the order given
};

// Every argument after the program path that begins with "--" is an option: no link does.
LaunchArguments split_launch_options(const std::vector<std::string>& arguments);

bool asks_to_quit(const std::vector<std::string>& arguments);

}  // namespace pivlo::services
