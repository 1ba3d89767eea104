// The running application as the bridge and the commands see it: its event loop, its workers and
// its windows by label. The shell's application is the one implementation in the program; tests
// of the commands give their own over a fake platform.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/main_thread.h"

namespace pivlo::platform {
class Backend;
class Window;
}  // namespace pivlo::platform

namespace pivlo::command {

class Host {
 public:
  virtual ~Host() = default;

  // Any thread.
  virtual void post(std::function<void(platform::MainThread)> task) = 0;
  virtual void spawn(std::function<void()> task) = 0;
  virtual void exit(int exit_code) = 0;
  // Runs `work` on the main thread and waits for it (at once when called there). False when the
  // event loop has ended and the work never ran.
  virtual bool run_on_main(std::function<void(platform::MainThread)> work) = 0;
  virtual platform::Backend& backend() = 0;

  // Main thread only. A page's call names its window at run time: looked up by label.
  virtual platform::Window* window(platform::MainThread, std::string_view label) = 0;
  virtual std::vector<std::string> window_labels(platform::MainThread) const = 0;
};

}  // namespace pivlo::command
