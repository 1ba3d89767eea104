// The page bridge: the injected scripts, the `ipc` scheme and the "ipc"
// message channel, the dispatcher and the events between page and native.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/main_thread.h"
#include "platform/types.h"
#include "platform/window.h"
#include "platform/window_event.h"

namespace pivlo::shell {
class App;
struct Plugin;
}  // namespace pivlo::shell

namespace pivlo::bridge {

class EventHub;
struct Call;

// What reached the bridge, counted on the main thread.
struct BridgeTraffic {
  std::uint64_t scheme_requests = 0;     // requests of the `ipc` scheme
  std::uint64_t messages = 0;            // messages of the "ipc" channel, from any frame
  std::uint64_t malformed_messages = 0;  // of those, the ones that did not parse
  std::uint64_t malformed_logged = 0;    // reported on the page's console
  std::uint64_t malformed_dropped = 0;   // over the console budget: counted only
};

class Bridge {
 public:
  // Makes the per-launch invoke key; fails when the random source fails.
  static std::expected<std::unique_ptr<Bridge>, std::string> create(shell::App& app);
  virtual ~Bridge() = default;

  // The scripts a web view gets at document start (top-level frame), in injection order,
  // the plugins' scripts among them in registration order.
  virtual std::vector<std::string> page_scripts(const std::string& window_label,
                                                const std::string& webview_label) const = 0;

  // Main thread: a request of the `ipc` scheme / a message of the "ipc" channel.
  virtual void handle_ipc_request(platform::MainThread,
                                  std::unique_ptr<platform::SchemeRequest> request) = 0;
  virtual void handle_ipc_message(platform::MainThread, platform::WebView& webview,
                                  std::string message) = 0;

  // Main thread: forwards a window's event to page listeners (the built-in `shell://` events).
  // For a close request, returns true when a page listener asked to decide the close itself.
  virtual bool on_window_event(platform::MainThread, const std::string& window_label,
                               const platform::WindowEvent& event) = 0;
  virtual void on_window_created(platform::MainThread, const std::string& window_label) = 0;

  virtual BridgeTraffic traffic(platform::MainThread) const = 0;

  // Main thread: `observer` is shown every call that parsed, over either transport, before its
  // key and access checks, with the label of its web view. For diagnostics and tests: the page
  // itself can no longer watch its calls leave.
  using CallObserver =
      std::function<void(platform::MainThread, const std::string& webview_label, const Call&)>;
  virtual void observe_calls(platform::MainThread, CallObserver observer) = 0;

  virtual EventHub& events() = 0;
  // The channel plugin `__SHELL_CHANNEL__` with its `fetch` command.
  virtual shell::Plugin make_channel_plugin() = 0;
};

}  // namespace pivlo::bridge
