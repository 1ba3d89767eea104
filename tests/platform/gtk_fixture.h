// Shared pieces of the GTK backend tests: one backend per test process, window specs, a record
// of window events, and the loopback server the pages come from.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display.h"
#include "loop.h"
#include "loopback_http_server.h"
#include "platform/backend.h"
#include "platform/window.h"
#include "process.h"

namespace pivlo::platform {

// The process's backend; none when no display can be opened.
inline Backend* shared_backend() {
  static std::unique_ptr<Backend> backend = make_default_backend();
  return backend.get();
}

#define PIVLO_REQUIRE_BACKEND(var)                                       \
  ::pivlo::platform::Backend* var = ::pivlo::platform::shared_backend(); \
  if (!var) PIVLO_SKIP_WITHOUT_DISPLAY("no display (run under xvfb-run)")

inline WindowSpec small_spec(const std::string& label) {
  WindowSpec spec;
  spec.label = label;
  spec.title = label;
  spec.width = 400;
  spec.height = 300;
  spec.ephemeral = true;
  spec.x = 0;
  spec.y = 0;
  return spec;
}

// Everything a window and its web view report, in order.
struct Recorder {
  std::vector<WindowEvent> events;
  std::vector<std::string> messages;
  std::vector<std::string> navigations;
  int loads_finished = 0;
  // Navigation verdict: Cancel for addresses that contain this text.
  std::string cancel_containing;
  // Cancel every close request.
  bool cancel_close = false;

  WindowCallbacks callbacks() {
    WindowCallbacks c;
    c.on_window_event = [this](MainThread, Window&, WindowEvent& event) {
      if (auto* close = std::get_if<window_event::CloseRequested>(&event); close && cancel_close) {
        close->cancel();
      }
      events.push_back(event);
    };
    c.on_navigation = [this](MainThread, WebView&, const std::string& uri) {
      navigations.push_back(uri);
      return !cancel_containing.empty() && uri.find(cancel_containing) != std::string::npos
                 ? NavigationDecision::Cancel
                 : NavigationDecision::Allow;
    };
    c.on_script_message = [this](MainThread, WebView&, std::string message) {
      messages.push_back(std::move(message));
    };
    c.on_load_finished = [this](MainThread, WebView&) { ++loads_finished; };
    return c;
  }

  template <class E>
  int count() const {
    int n = 0;
    for (const auto& e : events) n += std::holds_alternative<E>(e) ? 1 : 0;
    return n;
  }
  template <class E>
  const E* last() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (auto* e = std::get_if<E>(&*it)) return e;
    }
    return nullptr;
  }
};

inline std::unique_ptr<loopback::LoopbackHttpServer> start_server() {
  auto server = loopback::LoopbackHttpServer::start();
  EXPECT_TRUE(server.has_value()) << (server ? "" : server.error());
  return server ? std::move(*server) : nullptr;
}

inline std::unique_ptr<Window> open_window(Backend& backend, const WindowSpec& spec,
                                           Recorder& recorder) {
  std::unique_ptr<Window> window;
  test_support::on_main(backend, [&](MainThread main) {
    window = backend.create_window(main, spec, recorder.callbacks());
  });
  return window;
}

// Closes a window on the main thread (destroying it needs the main thread too).
inline void close_window(Backend& backend, std::unique_ptr<Window>& window) {
  test_support::on_main(backend, [&](MainThread) { window.reset(); });
}

}  // namespace pivlo::platform
