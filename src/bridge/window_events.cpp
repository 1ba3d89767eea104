#include "bridge/window_events.h"

namespace pivlo::bridge {
namespace {

namespace we = platform::window_event;
using nlohmann::json;

// Position as an {"x","y"} object, shared by the enter, over and drop drag events.
json position_json(const platform::DragPosition& p) { return {{"x", p.x}, {"y", p.y}}; }

struct Describe {
  WindowEventEmission operator()(const we::CloseRequested&) const {
    return {"shell://close-requested", nullptr};
  }
  WindowEventEmission operator()(const we::Destroyed&) const {
    return {"shell://destroyed", nullptr};
  }
  WindowEventEmission operator()(const we::Resized& e) const {
    return {"shell://resize", {{"width", e.size.width}, {"height", e.size.height}}};
  }
  WindowEventEmission operator()(const we::Moved& e) const {
    return {"shell://move", {{"x", e.position.x}, {"y", e.position.y}}};
  }
  WindowEventEmission operator()(const we::Focused& e) const {
    // One native event kind yields two event names, chosen by the focused flag.
    return {e.focused ? "shell://focus" : "shell://blur", nullptr};
  }
  WindowEventEmission operator()(const we::ScaleFactorChanged& e) const {
    return {"shell://scale-change",
            {{"scaleFactor", e.scale_factor},
             {"size", {{"width", e.size.width}, {"height", e.size.height}}}}};
  }
  WindowEventEmission operator()(const we::ThemeChanged& e) const {
    // Any theme other than Dark is reported as "light".
    return {"shell://theme-changed", e.theme == platform::Theme::Dark ? "dark" : "light"};
  }
  WindowEventEmission operator()(const we::DragEnter& e) const {
    // The third member marks this as a drag event.
    return {
        "shell://drag-enter", {{"paths", e.paths}, {"position", position_json(e.position)}}, true};
  }
  WindowEventEmission operator()(const we::DragOver& e) const {
    return {"shell://drag-over", {{"position", position_json(e.position)}}, true};
  }
  WindowEventEmission operator()(const we::DragDrop& e) const {
    return {
        "shell://drag-drop", {{"paths", e.paths}, {"position", position_json(e.position)}}, true};
  }
  WindowEventEmission operator()(const we::DragLeave&) const {
    return {"shell://drag-leave", nullptr, true};
  }
};

}  // namespace

WindowEventEmission describe_window_event(const platform::WindowEvent& event) {
  // std::visit needs an overload for every alternative, so adding a window event kind without a
  // Describe overload stops compilation.
  return std::visit(Describe{}, event);
}

}  // namespace pivlo::bridge
