// The running application: the shell that owns the event loop, the windows, the plugins, the
// bridge and the access check. Made first, then given its plugins, then run.
#pragma once

#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/host.h"
#include "command/plugin.h"
#include "config/built_in_context.h"
#include "platform/backend.h"
#include "platform/main_thread.h"
#include "platform/window.h"

namespace pivlo::access {
class AccessAuthority;
class CustomSchemeRegistry;
}  // namespace pivlo::access
namespace pivlo::bridge {
class Bridge;
class EventHub;
}  // namespace pivlo::bridge

namespace pivlo::shell {

using MainThread = platform::MainThread;
using WindowEventHandler =
    std::function<void(MainThread, platform::Window&, platform::WindowEvent&)>;
using RunEventHandler = std::function<void(MainThread, class App&, platform::AppEvent)>;
using SetupHook = std::function<std::expected<void, std::string>(MainThread, class App&)>;

struct AppOptions {
  std::optional<platform::MenuBar> menu;  // the menu bar; none: the default one, if on
  bool default_menu = true;
  // Test builds: give windows a private website data store.
  bool ephemeral_website_data = false;
};

class App final : public command::Host {
 public:
  // The access check, the bridge and its channel plugin, the `ipc` and internal schemes; no
  // other plugin yet.
  static std::expected<std::unique_ptr<App>, std::string> create(
      config::BuiltInContext context, std::unique_ptr<platform::Backend> backend,
      AppOptions options = {});
  ~App() override;

  // Before `run`: adds `plugin` behind those installed so far and runs its initialisation with
  // its configuration section. A second plugin of a name, or a failed initialisation, is refused.
  std::expected<void, std::string> install(command::Plugin plugin);
  std::expected<void, std::string> install(std::vector<command::Plugin> plugins);
  // Before `run`: every window's events go to `handler` too, after the page's listeners.
  void add_window_event_handler(WindowEventHandler handler);
  // Before `run`: runs once the start-up windows exist, before Ready is delivered.
  void set_setup_hook(SetupHook hook);

  // Runs the event loop until the application quits; returns its exit code. When the loop is
  // ready: creates the start-up windows, runs the setup hook, then delivers Ready.
  int run(RunEventHandler handler);

  const config::BuiltInConfiguration& config() const;
  const config::PackageInformation& package() const;
  const config::BuiltInContext& context() const;
  platform::Backend& backend() override;
  access::AccessAuthority& access();
  bridge::Bridge& bridge();
  bridge::EventHub& events();
  const std::vector<command::Plugin>& plugins() const;  // in registration order
  const command::Plugin* plugin(std::string_view name) const;

  // Windows, main thread only.
  platform::Window* window(MainThread, std::string_view label) override;
  std::vector<std::string> window_labels(MainThread) const override;
  // Creates a window from a definition (also used for the start-up windows).
  std::expected<platform::Window*, std::string> create_window(MainThread,
                                                              const config::WindowDefinition&);
  // The page address of a window definition, resolved against the base address.
  std::expected<std::string, std::string> resolve_page_address(
      const config::WindowDefinition&) const;

  // Any thread.
  void post(std::function<void(MainThread)> task) override;
  void spawn(std::function<void()> task) override;
  void exit(int exit_code) override;
  bool run_on_main(std::function<void(MainThread)> work) override;
  // Runs `fn` on the main thread and waits for its result; nullopt when the loop has ended.
  template <class R>
  std::optional<R> on_main_sync(std::function<R(MainThread)> fn);

 private:
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  bool loop_running() const;
  bool on_main_thread() const;
  std::optional<MainThread> main_thread_proof_if_here() const;
  void handle_window_event(MainThread, platform::Window&, platform::WindowEvent&);
  platform::NavigationDecision decide_navigation(MainThread, platform::WebView&,
                                                 const std::string& uri);
  void deliver_app_event(MainThread, platform::AppEvent, const RunEventHandler&);
  std::unique_ptr<Impl> impl_;
};

// ---- template members ----

template <class R>
std::optional<R> App::on_main_sync(std::function<R(MainThread)> fn) {
  if (!loop_running()) return std::nullopt;
  // Already on the main thread: waiting for a posted task would never end.
  if (auto main = main_thread_proof_if_here()) return fn(*main);
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  post([promise, fn = std::move(fn)](MainThread main) { promise->set_value(fn(main)); });
  // A loop that ends before running the task drops it, which breaks the promise.
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace pivlo::shell
