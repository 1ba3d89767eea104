// The page zoom steps of View → Zoom In and Zoom Out: the ones browsers use, so a page looks
// the same at each step as it did in the browser tab.
#pragma once

namespace pivlo::platform::gtk {

inline constexpr double kActualSize = 1.0;

// The next step above (`in`) or below `level`; the largest or smallest step stays where it is.
// A level between steps (set some other way) moves to the nearest step in that direction.
double next_zoom_step(double level, bool in);

}  // namespace pivlo::platform::gtk
