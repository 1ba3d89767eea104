// The window and application lifecycle: closing hides the window, reopening shows and focuses
// it. A second launch without links reopens the window too; one with links has them routed,
// which focuses the window (lib/deep_link_wiring.h).
#pragma once

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/window.h"
#include "platform/window_event.h"

namespace pivlo::shell {
class App;
}

namespace pivlo::app_lib {

// Main thread, for every event of every window.
void on_window_event(platform::MainThread main, platform::Window& window,
                     platform::WindowEvent& event);

// Main thread, for every application event.
void on_run_event(platform::MainThread main, shell::App& app, platform::AppEvent event);

}  // namespace pivlo::app_lib
