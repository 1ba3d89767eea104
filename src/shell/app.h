// The running application: the shell that owns the event loop, the windows,
// the plugins, the bridge and the shared services.
#pragma once

#include <any>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/guarded.h"
#include "config/built_in_context.h"
#include "platform/backend.h"
#include "platform/main_thread.h"
#include "platform/window.h"
#include "shell/plugin.h"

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

class App {
 public:
  ~App();

  // Runs the event loop until the application quits; returns its exit code. When the loop is
  // ready: creates the start-up windows, runs the setup hook, then delivers Ready.
  int run(RunEventHandler handler);

  const config::BuiltInConfiguration& config() const;
  const config::PackageInformation& package() const;
  const config::BuiltInContext& context() const;
  platform::Backend& backend();
  access::AccessAuthority& access();
  bridge::Bridge& bridge();
  bridge::EventHub& events();
  const std::vector<Plugin>& plugins() const;  // in registration order
  const Plugin* plugin(std::string_view name) const;

  // Windows, main thread only.
  platform::Window* window(MainThread, std::string_view label);
  std::vector<std::string> window_labels(MainThread) const;
  // Creates a window from a definition (also used for the start-up windows).
  std::expected<platform::Window*, std::string> create_window(MainThread,
                                                              const config::WindowDefinition&);
  // The page address of a window definition, resolved against the base address.
  std::expected<std::string, std::string> resolve_page_address(
      const config::WindowDefinition&) const;

  // Any thread.
  void post(std::function<void(MainThread)> task);
  void spawn(std::function<void()> task);
  void exit(int exit_code);
  // Runs `fn` on the main thread and waits for its result; nullopt when the loop has ended.
  template <class R>
  std::optional<R> on_main_sync(std::function<R(MainThread)> fn);

  // Service objects of the plugins, one per type.
  template <class T>
  void manage(std::shared_ptr<T> service);
  template <class T>
  std::shared_ptr<T> state() const;
  // As `state`, but a missing service is a fatal error naming the type.
  template <class T>
  T& require() const;

 private:
  friend class Builder;
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  void manage_any(std::type_index type, std::shared_ptr<void> service, const char* name);
  std::shared_ptr<void> state_any(std::type_index type) const;
  [[noreturn]] static void missing_service(const char* type_name);
  bool loop_running() const;
  bool on_main_thread() const;
  std::optional<MainThread> main_thread_proof_if_here() const;
  void on_window_event(MainThread, platform::Window&, platform::WindowEvent&);
  platform::NavigationDecision decide_navigation(MainThread, platform::WebView&,
                                                 const std::string& uri);
  void deliver_app_event(MainThread, platform::AppEvent, const RunEventHandler&);
  std::unique_ptr<Impl> impl_;
};

class Builder {
 public:
  Builder();  // the default builder: no menu set, default menu on
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& plugin(Plugin plugin);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& setup(SetupHook hook);
  Builder& menu(platform::MenuBar menu);
  Builder& default_menu(bool on);
  // Test builds: give windows a private website data store.
  Builder& ephemeral_website_data(bool on);

  // Event loop, default menu, core plugins behind ours, the channel plugin, then every
  // plugin's initialisation in order; stops at the first failure.
  std::expected<std::unique_ptr<App>, std::string> build(
      config::BuiltInContext context, std::unique_ptr<platform::Backend> backend) &&;

 private:
  struct State;
  std::unique_ptr<State> state_;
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

template <class T>
void App::manage(std::shared_ptr<T> service) {
  manage_any(typeid(T), std::static_pointer_cast<void>(std::move(service)), typeid(T).name());
}

template <class T>
std::shared_ptr<T> App::state() const {
  return std::static_pointer_cast<T>(state_any(typeid(T)));
}

template <class T>
T& App::require() const {
  auto service = state<T>();
  if (!service) missing_service(typeid(T).name());
  return *service;
}

}  // namespace pivlo::shell
