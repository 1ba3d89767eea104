/*
 * Separates options from the program path and links, and tests a command line for the quit option.
 */
#include "services/single_instance/launch_options.h"

#include <algorithm>

namespace pivlo::services {

LaunchArguments split_launch_options(const std::vector<std::string>& arguments) {
  LaunchArguments split;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Index 0 is never an option, so a program path that begins with "--" stays in `arguments`.
    if (i > 0 && argument.starts_with("--")) {
      split.options.push_back(argument);
    } else {
      split.arguments.push_back(argument);
    }
  }
  return split;
}

bool asks_to_quit(const std::vector<std::string>& arguments) {
  const auto options = split_launch_options(arguments).options;
  return std::find(options.begin(), options.end(), kQuitOption) != options.end();
}

}  // namespace pivlo::services
