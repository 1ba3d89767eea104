// Events a window raises, delivered on the main thread.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "platform/types.h"

namespace pivlo::platform {

namespace window_event {
// The user asked to close the window (close button, Close Window, Ctrl+W).
// Calling `cancel` keeps the window; without it the window is destroyed.
struct CloseRequested {
  std::function<void()> cancel;
};
struct Destroyed {};
struct Resized {
  PhysicalSize size;
};
struct Moved {
  PhysicalPosition position;
};
struct Focused {
  bool focused = false;
};
struct ScaleFactorChanged {
  double scale_factor = 1.0;
  PhysicalSize size;
};
struct ThemeChanged {
  Theme theme = Theme::Light;
};
struct DragEnter {
  std::vector<std::string> paths;
  DragPosition position;
};
struct DragOver {
  DragPosition position;
};
struct DragDrop {
  std::vector<std::string> paths;
  DragPosition position;
};
struct DragLeave {};
}  // namespace window_event

using WindowEvent =
    std::variant<window_event::CloseRequested, window_event::Destroyed, window_event::Resized,
                 window_event::Moved, window_event::Focused, window_event::ScaleFactorChanged,
                 window_event::ThemeChanged, window_event::DragEnter, window_event::DragOver,
                 window_event::DragDrop, window_event::DragLeave>;

}  // namespace pivlo::platform
