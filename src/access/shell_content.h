// The shell's own content address, shell://localhost/: pages from it are local callers, and
// the shell registers its internal scheme under the same name, so the two always agree.
#pragma once

#include <string_view>

namespace pivlo::access {

inline constexpr std::string_view kShellContentScheme = "shell";
inline constexpr std::string_view kShellContentHost = "localhost";

}  // namespace pivlo::access
