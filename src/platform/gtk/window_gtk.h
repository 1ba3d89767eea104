// A GtkWindow holding the menu bar (when one is set) above the window's one web view.
// Sizes and positions cross the interface in physical pixels: GTK's logical pixels times the
// window's scale factor. Moved reports the outer position (the frame's top-left corner, as
// outer_position). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/gtk/file_drop.h"
#include "platform/gtk/page_first_keys.h"
#include "platform/gtk/webview_gtk.h"
#include "platform/window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace pivlo::platform::gtk {

class GtkBackend;

class WindowGtk final : public Window {
 public:
  WindowGtk(MainThread main, GtkBackend& backend, WebKitWebContext* context, const WindowSpec& spec,
            WindowCallbacks callbacks);
  ~WindowGtk() override;
  WindowGtk(const WindowGtk&) = delete;
  WindowGtk& operator=(const WindowGtk&) = delete;

  // The toplevel, or null once destroyed.
  GtkWidget* widget() const { return window_; }
  void install_menu_bar(const MenuBar& menu);
  void perform(MenuAction action);

  const std::string& label() const override { return label_; }
  WebView& webview() override { return *webview_; }

  void show(MainThread) override;
  void hide(MainThread) override;
  void set_focus(MainThread) override;
  void request_close(MainThread) override;
  void minimize(MainThread) override;
  void toggle_maximize(MainThread) override;
  void toggle_fullscreen(MainThread) override;
  void request_user_attention(MainThread, AttentionKind kind) override;

  // A critical attention request came while the window was hidden and still waits for it to be
  // shown and focused.
  bool wants_attention_while_hidden(MainThread) const;
  // The activation token the window's latest show or focus came with (for tests); empty: none.
  const std::string& last_activation_token() const { return last_activation_token_; }

  bool is_visible(MainThread) const override;
  bool is_minimized(MainThread) const override;
  bool is_maximized(MainThread) const override;
  bool is_fullscreen(MainThread) const override;
  bool is_focused(MainThread) const override;
  bool is_decorated(MainThread) const override;
  bool is_resizable(MainThread) const override;
  bool is_maximizable(MainThread) const override;
  bool is_minimizable(MainThread) const override;
  bool is_closable(MainThread) const override;
  bool is_enabled(MainThread) const override;
  bool is_always_on_top(MainThread) const override;
  std::string title(MainThread) const override;
  Theme theme(MainThread) const override;
  double scale_factor(MainThread) const override;
  PhysicalPosition inner_position(MainThread) const override;
  PhysicalPosition outer_position(MainThread) const override;
  PhysicalSize inner_size(MainThread) const override;
  PhysicalSize outer_size(MainThread) const override;
  std::optional<Monitor> current_monitor(MainThread) const override;

 private:
  void build(const WindowSpec& spec);
  void connect_signals();
  // Raises the event; false when the handler destroyed this window object.
  bool raise(WindowEvent event) { return deliver(event); }
  bool deliver(WindowEvent& event);
  void close_requested();
  void clear_urgency();
  void bring_forward(bool show);
  void flag_attention();
  void after_first_frame();
  void run_wayland_requests();

  static int on_delete(GtkWidget*, void* event, void* self);
  static void on_destroy(GtkWidget*, void* self);
  static int on_configure(GtkWidget*, void* event, void* self);
  static int on_focus_in(GtkWidget*, void* event, void* self);
  static int on_focus_out(GtkWidget*, void* event, void* self);
  static int on_window_state(GtkWidget*, void* event, void* self);
  static void on_scale_factor(void* object, void* pspec, void* self);
  static void on_theme_setting(void* object, void* pspec, void* self);
  static int on_urgency_timeout(void* self);
  static void on_after_paint(void* clock, void* self);

  MainThread main_;
  GtkBackend& backend_;
  std::string label_;
  WindowCallbacks callbacks_;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkAccelGroup* accelerators_ = nullptr;
  std::unique_ptr<WebViewGtk> webview_;
  std::unique_ptr<FileDrop> file_drop_;
  std::unique_ptr<PageFirstKeys> page_first_keys_;
  bool maximizable_ = true;
  bool minimizable_ = true;
  bool always_on_top_ = false;
  unsigned state_ = 0;  // GdkWindowState bits
  bool critical_attention_ = false;
  unsigned urgency_timer_ = 0;
  // Wayland: what waits for the surface to be on screen (a token can only activate a mapped
  // surface), and the frame-clock handler that waits with it.
  std::string wayland_token_;
  bool wayland_attention_due_ = false;
  bool awaiting_configure_ = false;
  unsigned long after_paint_handler_ = 0;
  void* after_paint_clock_ = nullptr;
  std::string last_activation_token_;
  PhysicalSize last_size_;
  std::optional<PhysicalPosition> last_position_;
  Theme last_theme_ = Theme::Light;
  // Expires with this object; handlers check it after calling out.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pivlo::platform::gtk
