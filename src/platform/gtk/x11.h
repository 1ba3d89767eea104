// The few X11-specific calls, kept apart: Xlib's macros (None, Status, ...) clash with our names.
#pragma once

#include <cstdint>

typedef struct _GtkWidget GtkWidget;

namespace pivlo::platform::gtk {

// The X server's current time for the widget's window (a valid user-activation time, so that
// presenting a window is honoured); 0 (GDK_CURRENT_TIME) off X11 or before realisation.
std::uint32_t activation_time(GtkWidget* widget);
// The X11 id of the widget's window; 0 off X11 or before realisation.
unsigned long x11_window_id(GtkWidget* widget);

}  // namespace pivlo::platform::gtk
