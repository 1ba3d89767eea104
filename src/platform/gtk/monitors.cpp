/*
 * Reads the default GDK display's monitors and the pointer position, and returns them in physical
 * pixels by multiplying each logical coordinate by the monitor's integer scale factor.
 * monitor_from_gdk converts one monitor. all_monitors and primary_monitor feed it, and
 * monitor_at_physical_point searches the list that all_monitors builds. Without a default display,
 * every lookup returns an empty result.
 */
#include "platform/gtk/monitors.h"

#include <gtk/gtk.h>

#include <cmath>

namespace pivlo::platform::gtk {

Monitor monitor_from_gdk(GdkMonitor* monitor) {
  Monitor out;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  GdkRectangle workarea;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &workarea);
  // A monitor without a model string keeps an empty name.
  if (const char* model = gdk_monitor_get_model(monitor)) out.name = model;
  // Example: a 1920x1080 logical monitor at scale 2 gives 3840x2160.
  out.size = {geometry.width * scale, geometry.height * scale};
  out.position = {geometry.x * scale, geometry.y * scale};
  out.work_area_size = {workarea.width * scale, workarea.height * scale};
  out.work_area_position = {workarea.x * scale, workarea.y * scale};
  out.scale_factor = scale;
  return out;
}

std::vector<Monitor> all_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
      out.push_back(monitor_from_gdk(monitor));
    }
  }
  return out;
}

std::optional<Monitor> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (!monitor) return std::nullopt;
  return monitor_from_gdk(monitor);
}

std::optional<Monitor> monitor_at_physical_point(double x, double y) {
  for (const Monitor& m : all_monitors()) {
    // The bounds are half-open, so a point on a shared right or bottom edge belongs to the
    // neighbouring monitor. Where monitors overlap, the first one in display order wins.
    if (x >= m.position.x && y >= m.position.y && x < m.position.x + m.size.width &&
        y < m.position.y + m.size.height) {
      return m;
    }
  }
  return std::nullopt;
}

std::optional<PhysicalPosition> pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  // The pointer's logical position is scaled by the monitor under it. Off every monitor, the scale
  // is 1.
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PhysicalPosition{x * scale, y * scale};
}

}  // namespace pivlo::platform::gtk
