// The shell's built-in `shell://` events for a window's native events.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/window_event.h"

namespace pivlo::bridge {

struct WindowEventEmission {
  std::string name;
  nlohmann::json payload;
  bool drag = false;  // drag events reach every listener bearing the window's label
};

WindowEventEmission describe_window_event(const platform::WindowEvent& event);

}  // namespace pivlo::bridge
