#include "platform/desktop_identity.h"

#include <glib.h>

#include <string>

namespace pivlo::platform {

void set_desktop_identity(std::string_view identifier, std::string_view name) {
  const std::string id(identifier);
  // The program name is the Wayland app id and WM_CLASS (see make_default_backend).
  g_set_prgname(id.c_str());
  // Without it the program name (the identifier) would stand in as the application's name.
  g_set_application_name(std::string(name).c_str());
}

}  // namespace pivlo::platform
