/*
 * Reads the X server time and X11 window id from a widget's GdkWindow; off X11 or before
 * realisation, each falls back to GDK_CURRENT_TIME or 0.
 */
#include "platform/gtk/x11.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace pivlo::platform::gtk {

std::uint32_t activation_time(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
  // A build with several GDK backends may hold a non-X11 window here.
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
#endif
  (void)widget;
  return GDK_CURRENT_TIME;
}

unsigned long x11_window_id(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_window_get_xid(window);
#endif
  (void)widget;
  return 0;
}

}  // namespace pivlo::platform::gtk
