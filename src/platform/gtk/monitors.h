// Screens as GDK sees them, in physical pixels (GDK's logical pixels times the scale factor).
#pragma once

#include <optional>
#include <vector>

#include "platform/types.h"

typedef struct _GdkMonitor GdkMonitor;

namespace pivlo::platform::gtk {

Monitor monitor_from_gdk(GdkMonitor* monitor);
std::vector<Monitor> all_monitors();
// The monitor the user made primary; without one (plain X servers), the first monitor.
std::optional<Monitor> primary_monitor();
// The monitor whose physical area holds the point.
std::optional<Monitor> monitor_at_physical_point(double x, double y);
std::optional<PhysicalPosition> pointer_position();

}  // namespace pivlo::platform::gtk
