// The shell's internal scheme `shell`: it would serve built-in pages, but none
// are embedded, so every request gets the not-found answer.
#pragma once

#include <string_view>

#include "access/shell_content.h"
#include "platform/types.h"

namespace pivlo::shell {

class App;

inline constexpr std::string_view kInternalScheme = access::kShellContentScheme;

// Main thread.
void answer_internal_scheme(App& app, platform::SchemeRequest& request);

}  // namespace pivlo::shell
