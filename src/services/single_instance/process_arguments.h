// This process's own command line and working directory, as a second launch
// hands them over and as the deep-link intake reads links from them.
#pragma once

#include <string>
#include <vector>

namespace pivlo::services {

// Called by main before anything else; without it the arguments come from /proc/self/cmdline.
void set_process_arguments(int argc, const char* const* argv);

// Program path first.
std::vector<std::string> process_arguments();

// Empty when it cannot be determined or is not UTF-8.
std::string current_directory_text();

}  // namespace pivlo::services
