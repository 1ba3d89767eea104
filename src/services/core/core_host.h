// What the core plugins need from the running shell. Production code adapts
// shell::App (app_core_host.cpp); unit tests give a double over a fake platform.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/main_thread.h"
#include "platform/menu_model.h"

namespace pivlo::platform {
class Backend;
class Window;
}  // namespace pivlo::platform
namespace pivlo::shell {
struct Invocation;
}

namespace pivlo::services::core {

// The application identity the `app` commands report.
struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
};

class CoreHost {
 public:
  virtual ~CoreHost() = default;

  // Runs `work` on the main thread and waits for it. False when the event loop has ended
  // and the work never ran. Call from a worker, never from the main thread itself.
  virtual bool run_on_main(std::function<void(platform::MainThread)> work) = 0;

  // Main thread only.
  virtual platform::Window* window(platform::MainThread, std::string_view label) = 0;
  virtual std::vector<std::string> window_labels(platform::MainThread) = 0;
  virtual platform::Backend& backend() = 0;

  // Any thread.
  virtual AppInfo app_info() const = 0;
  // The shell's default menu bar, as it would be installed.
  virtual platform::MenuBar default_menu_bar() const = 0;
};

// How a command finds the host of the application that received the call.
using HostOf = std::function<std::shared_ptr<CoreHost>(const shell::Invocation&)>;

// The host of the shell application that made the invocation.
std::shared_ptr<CoreHost> app_host(const shell::Invocation& invocation);

}  // namespace pivlo::services::core
