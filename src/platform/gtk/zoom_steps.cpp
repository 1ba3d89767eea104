#include "platform/gtk/zoom_steps.h"

#include <array>

namespace pivlo::platform::gtk {

namespace {
constexpr std::array kSteps = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                               1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
// Levels within this of a step count as that step (WebKit hands back what it was given, but a
// level read back from elsewhere may carry rounding).
constexpr double kSlack = 0.001;
}  // namespace

double next_zoom_step(double level, bool in) {
  if (in) {
    for (double step : kSteps)
      if (step > level + kSlack) return step;
    return kSteps.back();
  }
  for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it)
    if (*it < level - kSlack) return *it;
  return kSteps.front();
}

}  // namespace pivlo::platform::gtk
