// A native window with its one web view. Every member runs on the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_thread.h"
#include "platform/types.h"

namespace pivlo::platform {

class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  // Runs `script` in the top-level document; failures are dropped.
  virtual void evaluate_script(MainThread, const std::string& script) = 0;
  // Runs `script` and hands its completion value as JSON text (or the error text) to `done`,
  // on the main thread. Used by tests and diagnostics.
  virtual void evaluate_script_for_result(
      MainThread, const std::string& script,
      std::function<void(MainThread, std::expected<std::string, std::string>)> done) = 0;
  virtual std::string current_uri(MainThread) const = 0;
  // Changes whenever the document in the view is replaced (a new page committed) or lost (its
  // web process ended): an answer meant for one document must not reach the next.
  virtual std::uint64_t document_generation(MainThread) const { return 0; }
  virtual void load_uri(MainThread, const std::string& uri) = 0;
  virtual PhysicalPosition position(MainThread) const = 0;
  virtual PhysicalSize size(MainThread) const = 0;
  virtual void toggle_inspector(MainThread) = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual WebView& webview() = 0;

  virtual void show(MainThread) = 0;
  virtual void hide(MainThread) = 0;
  // Only when visible and not minimised: raise, focus and activate; otherwise nothing.
  virtual void set_focus(MainThread) = 0;
  // Asks to close as the close button would: raises CloseRequested, which may cancel.
  virtual void request_close(MainThread) = 0;
  virtual void minimize(MainThread) = 0;
  virtual void toggle_maximize(MainThread) = 0;
  virtual void toggle_fullscreen(MainThread) = 0;
  virtual void request_user_attention(MainThread, AttentionKind kind) = 0;

  virtual bool is_visible(MainThread) const = 0;
  virtual bool is_minimized(MainThread) const = 0;
  virtual bool is_maximized(MainThread) const = 0;
  virtual bool is_fullscreen(MainThread) const = 0;
  virtual bool is_focused(MainThread) const = 0;
  virtual bool is_decorated(MainThread) const = 0;
  virtual bool is_resizable(MainThread) const = 0;
  virtual bool is_maximizable(MainThread) const = 0;
  virtual bool is_minimizable(MainThread) const = 0;
  virtual bool is_closable(MainThread) const = 0;
  virtual bool is_enabled(MainThread) const = 0;
  virtual bool is_always_on_top(MainThread) const = 0;
  virtual std::string title(MainThread) const = 0;
  virtual Theme theme(MainThread) const = 0;
  virtual double scale_factor(MainThread) const = 0;
  // Physical pixels.
  virtual PhysicalPosition inner_position(MainThread) const = 0;
  virtual PhysicalPosition outer_position(MainThread) const = 0;
  virtual PhysicalSize inner_size(MainThread) const = 0;
  virtual PhysicalSize outer_size(MainThread) const = 0;
  virtual std::optional<Monitor> current_monitor(MainThread) const = 0;
};

}  // namespace pivlo::platform
