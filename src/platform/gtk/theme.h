// The desktop's light or dark appearance as GTK exposes it.
#pragma once

#include "platform/types.h"

namespace pivlo::platform::gtk {

// Dark when the application prefers the dark variant (gtk-application-prefer-dark-theme), when
// the theme's name ends in "-dark" (Adwaita-dark, Arc-Dark, ...), or when the GTK_THEME override
// selects a ":dark" variant; light otherwise.
Theme current_theme();

}  // namespace pivlo::platform::gtk
