#include "lib/lifecycle.h"

#include <variant>

#include "shell/app.h"

namespace pivlo::app_lib {

void on_window_event(platform::MainThread main, platform::Window& window,
                     platform::WindowEvent& event) {
  auto* close = std::get_if<platform::window_event::CloseRequested>(&event);
  if (close == nullptr) return;
  // The app lives on with its page: closing only takes the window off the screen.
  if (close->cancel) close->cancel();
  window.hide(main);
}

void on_run_event(platform::MainThread main, shell::App& app, platform::AppEvent event) {
  if (event != platform::AppEvent::Reopen) return;
  platform::Window* window = app.window(main, "main");
  if (window == nullptr) return;
  window->show(main);
  window->set_focus(main);
}

}  // namespace pivlo::app_lib
