// JSON forms of the platform's geometry values, as the page receives them.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/types.h"

namespace pivlo::services::core {

// Page-side key names are "x" and "y".
inline nlohmann::json to_json(const platform::PhysicalPosition& p) {
  return {{"x", p.x}, {"y", p.y}};
}

inline nlohmann::json to_json(const platform::PhysicalSize& s) {
  return {{"width", s.width}, {"height", s.height}};
}

// A monitor without a name is sent as JSON null. The work area is nested as its own position and
// size, and scaleFactor uses the page's camelCase key name.
inline nlohmann::json to_json(const platform::Monitor& m) {
  return {{"name", m.name ? nlohmann::json(*m.name) : nlohmann::json(nullptr)},
          {"size", to_json(m.size)},
          {"position", to_json(m.position)},
          {"workArea",
           {{"position", to_json(m.work_area_position)}, {"size", to_json(m.work_area_size)}}},
          {"scaleFactor", m.scale_factor}};
}

}  // namespace pivlo::services::core
