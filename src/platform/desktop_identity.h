// How the desktop knows this process. The application identifier becomes the window class
// (X11) and the application id (Wayland), the names by which a desktop entry
// `<identifier>.desktop` is matched to the window, so that docks group the window with its
// launcher and show its icon; the name is what the user reads (menus, notifications).
#pragma once

#include <string_view>

namespace pivlo::platform {

// Main thread, before the backend is made.
void set_desktop_identity(std::string_view identifier, std::string_view name);

}  // namespace pivlo::platform
