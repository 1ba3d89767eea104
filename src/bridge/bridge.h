// The page bridge: the injected scripts, the `ipc` scheme and the "ipc"
// message channel, the dispatcher and the events between page and native.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/channel.h"
#include "command/host.h"
#include "command/plugin.h"
#include "platform/main_thread.h"
#include "platform/types.h"
#include "platform/window.h"
#include "platform/window_event.h"

namespace pivlo::access {
class AccessAuthority;
}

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
  std::size_t channel_data_waiting = 0;  // channel messages not yet fetched by the page
};

class Bridge {
 public:
  // Makes the per-launch invoke key; fails when the random source fails. `plugins` is the
  // application's list, which may still grow until its event loop runs; calls are checked by
  // `access` and served on `host`'s workers, answers evaluated in `host`'s windows.
  static std::expected<std::unique_ptr<Bridge>, std::string> create(
      command::Host& host, const std::vector<command::Plugin>& plugins,
      const access::AccessAuthority& access);
  ~Bridge();

  // The scripts a web view gets at document start (top-level frame), in injection order,
  // the plugins' scripts among them in registration order.
  std::vector<std::string> page_scripts(const std::string& window_label,
                                        const std::string& webview_label) const;

  // Main thread: a request of the `ipc` scheme / a message of the "ipc" channel.
  void handle_ipc_request(platform::MainThread, std::unique_ptr<platform::SchemeRequest> request);
  void handle_ipc_message(platform::MainThread, platform::WebView& webview, std::string message);

  // Main thread: forwards a window's event to page listeners (the built-in `shell://` events).
  // For a close request, returns true when a page listener asked to decide the close itself.
  bool on_window_event(platform::MainThread, const std::string& window_label,
                       const platform::WindowEvent& event);
  void on_window_created(platform::MainThread, const std::string& window_label);

  BridgeTraffic traffic(platform::MainThread) const;

  // Main thread: `observer` is shown every call that parsed, over either transport, before its
  // key and access checks, with the label of its web view. For diagnostics and tests: the page
  // itself can no longer watch its calls leave.
  using CallObserver =
      std::function<void(platform::MainThread, const std::string& webview_label, const Call&)>;
  void observe_calls(platform::MainThread, CallObserver observer);

  EventHub& events();
  // The channel plugin `__SHELL_CHANNEL__` with its `fetch` command.
  command::Plugin make_channel_plugin();
  // The core plugin "event": the page's listen, unlisten, emit and emit_to.
  command::Plugin make_event_plugin();

  // Decodes the named argument of a call as a channel into the calling web view; the error is
  // the page-visible argument-decoding text.
  std::expected<Channel, std::string> channel_arg(const command::Invocation& invocation,
                                                  std::string_view key);

 private:
  struct Impl;
  explicit Bridge(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pivlo::bridge
