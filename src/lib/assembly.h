// The application's assembly: its services, made once and handed to the plugins that use them,
// and its plugins in registration order, the shell's core plugins behind them.
#pragma once

#include <expected>
#include <string>

#include "shell/app.h"

namespace pivlo::app_lib {

// Installs every plugin and handler of the application on `app`, which has not run yet.
std::expected<void, std::string> install_application(shell::App& app);

}  // namespace pivlo::app_lib
