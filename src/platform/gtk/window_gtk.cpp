#include "platform/gtk/window_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <utility>

#include "platform/gtk/backend_gtk.h"
#include "platform/gtk/menu_bar_gtk.h"
#include "platform/gtk/monitors.h"
#include "platform/gtk/theme.h"
#include "platform/gtk/x11.h"
#include "platform/gtk/xdg_activation.h"

namespace pivlo::platform::gtk {

namespace {

// An informational request flags the window this long (or until it gets focus).
constexpr guint kInformationalAttentionMs = 1000;

GdkPixbuf* pixbuf_of(const Bytes& rgba, int width, int height) {
  const auto expected = static_cast<std::size_t>(width) * height * 4;
  if (width <= 0 || height <= 0 || rgba.size() != expected) return nullptr;
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// Every size of the icon goes to the desktop, which picks what fits; the list is also the
// default of the application's other windows (the About window shows its largest).
void set_icon(GtkWindow* window, const WindowSpec& spec) {
  GList* icons = nullptr;
  if (GdkPixbuf* icon = pixbuf_of(spec.icon_rgba, spec.icon_width, spec.icon_height))
    icons = g_list_append(icons, icon);
  for (const RgbaImage& larger : spec.larger_icons) {
    if (GdkPixbuf* icon = pixbuf_of(larger.rgba, larger.width, larger.height))
      icons = g_list_append(icons, icon);
  }
  if (!icons) return;
  gtk_window_set_icon_list(window, icons);
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

void set_size_limits(GtkWindow* window, const WindowSpec& spec) {
  GdkGeometry geometry{};
  int hints = 0;
  if (spec.min_width || spec.min_height) {
    geometry.min_width = spec.min_width.value_or(0);
    geometry.min_height = spec.min_height.value_or(0);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (spec.max_width || spec.max_height) {
    geometry.max_width = spec.max_width.value_or(SHRT_MAX);
    geometry.max_height = spec.max_height.value_or(SHRT_MAX);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints)
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

}  // namespace

WindowGtk::WindowGtk(MainThread main, GtkBackend& backend, WebKitWebContext* context,
                     const WindowSpec& spec, WindowCallbacks callbacks)
    : main_(main), backend_(backend), label_(spec.label), callbacks_(std::move(callbacks)) {
  webview_ = std::make_unique<WebViewGtk>(main, context, spec, callbacks_);
  build(spec);
  connect_signals();
  if (spec.drag_drop_enabled) {
    file_drop_ = std::make_unique<FileDrop>(webview_->widget(),
                                            [this](WindowEvent& event) { deliver(event); });
  }
  if (!spec.url.empty()) webkit_web_view_load_uri(webview_->view(), spec.url.c_str());
  if (spec.visible) {
    if (spec.focus) {
      gtk_window_present(GTK_WINDOW(window_));
    } else {
      gtk_widget_show(window_);
    }
  } else {
    gtk_widget_realize(window_);
  }
}

void WindowGtk::build(const WindowSpec& spec) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Before the menu bar: it listens to the window's keys too (F10), and the page comes first.
  page_first_keys_ = std::make_unique<PageFirstKeys>(window_, *webview_);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.width, spec.height);
  set_size_limits(window, spec);
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_deletable(window, spec.closable);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
  if (!spec.focus) gtk_window_set_focus_on_map(window, FALSE);
  set_icon(window, spec);
  // GTK 3 has no switch for the maximise and minimise buttons; the flags are reported only.
  maximizable_ = spec.maximizable;
  minimizable_ = spec.minimizable;
  always_on_top_ = spec.always_on_top;
  if (spec.x && spec.y) {
    gtk_window_move(window, *spec.x, *spec.y);
  } else if (spec.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  if (spec.fullscreen) gtk_window_fullscreen(window);
  if (spec.maximized) gtk_window_maximize(window);

  accelerators_ = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accelerators_);

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box_), webview_->widget(), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  if (backend_.menu_bar()) install_menu_bar(*backend_.menu_bar());
  gtk_widget_show_all(box_);

  const int scale = gtk_widget_get_scale_factor(window_);
  last_size_ = {spec.width * scale, spec.height * scale};
  last_theme_ = current_theme();
}

void WindowGtk::connect_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
  GtkSettings* settings = gtk_settings_get_default();
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(on_theme_setting), this);
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting), this);
}

WindowGtk::~WindowGtk() {
  backend_.forget_window(this);
  if (urgency_timer_) g_source_remove(urgency_timer_);
  if (after_paint_handler_) g_signal_handler_disconnect(after_paint_clock_, after_paint_handler_);
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
  file_drop_.reset();
  page_first_keys_.reset();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    window_ = nullptr;
  }
  webview_.reset();
  if (accelerators_) g_object_unref(accelerators_);
}

bool WindowGtk::deliver(WindowEvent& event) {
  if (!callbacks_.on_window_event) return true;
  std::weak_ptr<int> alive = lifetime_;
  callbacks_.on_window_event(main_, *this, event);
  return !alive.expired();
}

void WindowGtk::install_menu_bar(const MenuBar& menu) {
  if (!window_) return;
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  menu_bar_ = build_menu_bar(menu, accelerators_,
                             [this, alive = std::weak_ptr<int>(lifetime_)](MenuAction action) {
                               if (!alive.expired()) perform(action);
                             });
  g_signal_connect(menu_bar_, "destroy", G_CALLBACK(gtk_widget_destroyed), &menu_bar_);
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(menu_bar_);
}

void WindowGtk::perform(MenuAction action) {
  switch (action) {
    case MenuAction::About:
      if (backend_.menu_bar()) show_about_dialog(window_, backend_.menu_bar()->about);
      break;
    case MenuAction::Hide:
      hide(main_);
      break;
    case MenuAction::Quit:
      backend_.quit(0);
      break;
    case MenuAction::CloseWindow:
      request_close(main_);
      break;
    case MenuAction::Undo:
      webview_->execute_editing_command(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case MenuAction::Redo:
      webview_->execute_editing_command(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case MenuAction::Cut:
      webview_->execute_editing_command(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case MenuAction::Copy:
      webview_->execute_editing_command(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case MenuAction::Paste:
      webview_->execute_editing_command(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case MenuAction::SelectAll:
      webview_->execute_editing_command(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case MenuAction::ToggleFullScreen:
      toggle_fullscreen(main_);
      break;
    case MenuAction::Reload:
      webview_->reload();
      break;
    case MenuAction::ZoomIn:
      webview_->zoom_in();
      break;
    case MenuAction::ZoomOut:
      webview_->zoom_out();
      break;
    case MenuAction::ActualSize:
      webview_->zoom_to_actual_size();
      break;
    case MenuAction::Minimize:
      minimize(main_);
      break;
    case MenuAction::Zoom:
      toggle_maximize(main_);
      break;
    case MenuAction::None:
    case MenuAction::Services:
    case MenuAction::HideOthers:
    case MenuAction::Separator:
      break;
  }
}

// ---- signals ----

int WindowGtk::on_delete(GtkWidget*, void*, void* data) {
  static_cast<WindowGtk*>(data)->close_requested();
  return TRUE;  // GTK never destroys the window on its own; close_requested decides
}

void WindowGtk::close_requested() {
  auto cancelled = std::make_shared<bool>(false);
  if (!raise(window_event::CloseRequested{[cancelled] { *cancelled = true; }})) return;
  if (!*cancelled && window_) gtk_widget_destroy(window_);
}

void WindowGtk::on_destroy(GtkWidget*, void* data) {
  auto* self = static_cast<WindowGtk*>(data);
  g_signal_handlers_disconnect_by_data(self->window_, self);
  if (self->page_first_keys_) self->page_first_keys_->detach();
  self->window_ = nullptr;
  self->box_ = nullptr;
  self->raise(window_event::Destroyed{});
}

int WindowGtk::on_configure(GtkWidget* widget, void* event_ptr, void* data) {
  auto* self = static_cast<WindowGtk*>(data);
  if (self->awaiting_configure_) self->after_first_frame();
  const auto* event = static_cast<GdkEventConfigure*>(event_ptr);
  const int scale = gtk_widget_get_scale_factor(widget);
  const PhysicalSize size{event->width * scale, event->height * scale};
  if (size.width != self->last_size_.width || size.height != self->last_size_.height) {
    self->last_size_ = size;
    if (!self->raise(window_event::Resized{size})) return FALSE;
  }
  if (!self->window_) return FALSE;
  const PhysicalPosition position = self->outer_position(self->main_);
  if (!self->last_position_) {
    self->last_position_ = position;  // where the window first appeared is no move
  } else if (position.x != self->last_position_->x || position.y != self->last_position_->y) {
    self->last_position_ = position;
    self->raise(window_event::Moved{position});
  }
  return FALSE;
}

int WindowGtk::on_focus_in(GtkWidget*, void*, void* data) {
  auto* self = static_cast<WindowGtk*>(data);
  // The user has seen the window. A focus event that arrives after the window was hidden again
  // (it comes late from the X server) says nothing of a request made while it is hidden.
  if (gtk_widget_get_visible(self->window_)) self->clear_urgency();
  self->raise(window_event::Focused{true});
  return FALSE;
}

int WindowGtk::on_focus_out(GtkWidget*, void*, void* data) {
  static_cast<WindowGtk*>(data)->raise(window_event::Focused{false});
  return FALSE;
}

int WindowGtk::on_window_state(GtkWidget*, void* event_ptr, void* data) {
  static_cast<WindowGtk*>(data)->state_ =
      static_cast<GdkEventWindowState*>(event_ptr)->new_window_state;
  return FALSE;
}

void WindowGtk::on_scale_factor(void*, void*, void* data) {
  auto* self = static_cast<WindowGtk*>(data);
  if (!self->window_) return;
  self->raise(window_event::ScaleFactorChanged{self->scale_factor(self->main_),
                                               self->inner_size(self->main_)});
}

void WindowGtk::on_theme_setting(void*, void*, void* data) {
  auto* self = static_cast<WindowGtk*>(data);
  const Theme theme = current_theme();
  if (theme == self->last_theme_) return;
  self->last_theme_ = theme;
  self->raise(window_event::ThemeChanged{theme});
}

int WindowGtk::on_urgency_timeout(void* data) {
  auto* self = static_cast<WindowGtk*>(data);
  self->urgency_timer_ = 0;
  if (!self->critical_attention_ && self->window_) {
    gtk_window_set_urgency_hint(GTK_WINDOW(self->window_), FALSE);
  }
  return G_SOURCE_REMOVE;
}

// The compositor has configured the new surface; once the frame that follows is committed the
// surface is on screen and may be activated.
void WindowGtk::after_first_frame() {
  awaiting_configure_ = false;
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  GdkFrameClock* clock = gdk_window ? gdk_window_get_frame_clock(gdk_window) : nullptr;
  if (!clock) return run_wayland_requests();
  if (after_paint_handler_) return;
  after_paint_clock_ = clock;
  // Connected after GDK's own handler, which commits the frame.
  after_paint_handler_ =
      g_signal_connect_after(clock, "after-paint", G_CALLBACK(on_after_paint), this);
}

void WindowGtk::on_after_paint(void* clock, void* data) {
  auto* self = static_cast<WindowGtk*>(data);
  g_signal_handler_disconnect(clock, self->after_paint_handler_);
  self->after_paint_handler_ = 0;
  self->after_paint_clock_ = nullptr;
  self->run_wayland_requests();
}

void WindowGtk::run_wayland_requests() {
  std::string token = std::exchange(wayland_token_, {});
  const bool attention = std::exchange(wayland_attention_due_, false);
  if (!window_) return;
  XdgActivation* activation = gdk_xdg_activation(window_);
  wl_surface* surface = toplevel_surface(window_);
  if (!activation || !surface) return;
  if (!token.empty()) {
    activation->activate(surface, token);
  } else if (attention && !gtk_window_is_active(GTK_WINDOW(window_))) {
    activation->request_attention(surface);
  }
}

void WindowGtk::clear_urgency() {
  critical_attention_ = false;
  wayland_attention_due_ = false;
  if (urgency_timer_) g_source_remove(urgency_timer_);
  urgency_timer_ = 0;
  if (window_) gtk_window_set_urgency_hint(GTK_WINDOW(window_), FALSE);
}

// ---- operations ----

void WindowGtk::show(MainThread) {
  if (window_) bring_forward(true);
}

void WindowGtk::hide(MainThread) {
  if (window_) gtk_widget_hide(window_);
}

void WindowGtk::set_focus(MainThread main) {
  if (!window_ || !is_visible(main) || is_minimized(main)) return;
  bring_forward(false);
  gtk_widget_grab_focus(webview_->widget());
}

// Shows the window (or raises a visible one), with the desktop's activation token when one is
// in force: a launch's or a click's consent to take the focus.
void WindowGtk::bring_forward(bool show) {
  GtkWindow* window = GTK_WINDOW(window_);
  const bool was_visible = gtk_widget_get_visible(window_);
  const std::string token = backend_.take_activation_token();
  last_activation_token_ = token;
  const bool wayland = on_wayland(window_);
  // X11 startup notification: the id carries the launch's user time, and mapping the window
  // ends the launcher's startup sequence (its busy cursor).
  if (!token.empty() && !wayland) gtk_window_set_startup_id(window, token.c_str());
  // GTK's present asks for the focus itself only for a shown window; it takes the token at once.
  if (wayland && was_visible) give_gdk_activation_token(window_, token);
  if (show) {
    gtk_window_present(window);
  } else {
    gtk_window_present_with_time(window, activation_time(window_));
  }
  // A critical request made while the window was hidden marks it now, unless it gets the focus.
  const bool flag = critical_attention_ && !was_visible;
  if (!wayland) {
    if (flag) gtk_window_set_urgency_hint(window, TRUE);
    return;
  }
  if (!token.empty()) wayland_token_ = token;
  if (flag) wayland_attention_due_ = true;
  if (wayland_token_.empty() && !wayland_attention_due_) return;
  if (was_visible) {
    run_wayland_requests();
  } else {
    awaiting_configure_ = true;  // the surface is new: it is not on screen before its first frame
  }
}

void WindowGtk::request_close(MainThread) {
  if (window_) close_requested();
}

void WindowGtk::minimize(MainThread) {
  if (window_) gtk_window_iconify(GTK_WINDOW(window_));
}

void WindowGtk::toggle_maximize(MainThread) {
  if (!window_) return;
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

void WindowGtk::toggle_fullscreen(MainThread main) {
  if (!window_) return;
  if (is_fullscreen(main)) {
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  } else {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  }
}

// The urgency hint is the X11 desktop's "needs attention" flag (a flashing task-bar entry);
// under Wayland the compositor sets that flag when asked through xdg-activation. As on other
// desktops, a window the user is already looking at is not flagged.
//
// A hidden window has nothing on screen to flag. A critical request then waits for the window
// to be shown (and is flagged if it does not get the focus), and the backend makes sure that a
// notification of the application says so meanwhile. An informational request on a hidden
// window is let go: it is a passing hint, not worth a notification.
void WindowGtk::request_user_attention(MainThread, AttentionKind kind) {
  if (!window_) return;
  if (!gtk_widget_get_visible(window_)) {
    if (kind == AttentionKind::Critical) {
      critical_attention_ = true;
      backend_.announce_attention(*this);
    }
    return;
  }
  if (gtk_window_is_active(GTK_WINDOW(window_))) return;
  if (kind == AttentionKind::Critical) critical_attention_ = true;
  if (on_wayland(window_)) {
    // One request: the compositor keeps its mark until the window is focused. A critical
    // request is made again when the window comes back after being hidden.
    if (XdgActivation* activation = gdk_xdg_activation(window_))
      activation->request_attention(toplevel_surface(window_));
    return;
  }
  gtk_window_set_urgency_hint(GTK_WINDOW(window_), TRUE);
  if (kind == AttentionKind::Critical) return;
  if (urgency_timer_) g_source_remove(urgency_timer_);
  urgency_timer_ = g_timeout_add(kInformationalAttentionMs,
                                 reinterpret_cast<GSourceFunc>(&on_urgency_timeout), this);
}

// ---- queries ----

bool WindowGtk::is_visible(MainThread) const { return window_ && gtk_widget_get_visible(window_); }

bool WindowGtk::wants_attention_while_hidden(MainThread) const {
  return window_ && critical_attention_ && !gtk_widget_get_visible(window_);
}

bool WindowGtk::is_minimized(MainThread) const {
  return window_ && (state_ & GDK_WINDOW_STATE_ICONIFIED);
}

bool WindowGtk::is_maximized(MainThread) const {
  return window_ && gtk_window_is_maximized(GTK_WINDOW(window_));
}

bool WindowGtk::is_fullscreen(MainThread) const {
  return window_ && (state_ & GDK_WINDOW_STATE_FULLSCREEN);
}

bool WindowGtk::is_focused(MainThread) const {
  return window_ && gtk_window_is_active(GTK_WINDOW(window_));
}

bool WindowGtk::is_decorated(MainThread) const {
  return window_ && gtk_window_get_decorated(GTK_WINDOW(window_));
}

bool WindowGtk::is_resizable(MainThread) const {
  return window_ && gtk_window_get_resizable(GTK_WINDOW(window_));
}

bool WindowGtk::is_maximizable(MainThread) const { return maximizable_; }
bool WindowGtk::is_minimizable(MainThread) const { return minimizable_; }

bool WindowGtk::is_closable(MainThread) const {
  return window_ && gtk_window_get_deletable(GTK_WINDOW(window_));
}

bool WindowGtk::is_enabled(MainThread) const {
  return window_ && gtk_widget_get_sensitive(window_);
}

bool WindowGtk::is_always_on_top(MainThread) const { return always_on_top_; }

std::string WindowGtk::title(MainThread) const {
  const char* text = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
  return text ? text : "";
}

Theme WindowGtk::theme(MainThread) const { return current_theme(); }

double WindowGtk::scale_factor(MainThread) const {
  return window_ ? gtk_widget_get_scale_factor(window_) : 1.0;
}

PhysicalPosition WindowGtk::inner_position(MainThread) const {
  if (!window_) return {};
  const int scale = gtk_widget_get_scale_factor(window_);
  int x = 0;
  int y = 0;
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_)) {
    gdk_window_get_origin(gdk_window, &x, &y);
  } else {
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  }
  return {x * scale, y * scale};
}

PhysicalPosition WindowGtk::outer_position(MainThread) const {
  if (!window_) return {};
  const int scale = gtk_widget_get_scale_factor(window_);
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    return {frame.x * scale, frame.y * scale};
  }
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  return {x * scale, y * scale};
}

PhysicalSize WindowGtk::inner_size(MainThread) const {
  if (!window_) return {};
  const int scale = gtk_widget_get_scale_factor(window_);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  return {width * scale, height * scale};
}

PhysicalSize WindowGtk::outer_size(MainThread main) const {
  if (!window_) return {};
  const int scale = gtk_widget_get_scale_factor(window_);
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_); gdk_window && is_visible(main)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    return {frame.width * scale, frame.height * scale};
  }
  return inner_size(main);
}

std::optional<Monitor> WindowGtk::current_monitor(MainThread) const {
  if (!window_) return std::nullopt;
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window) return std::nullopt;
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
  if (!monitor) return std::nullopt;
  return monitor_from_gdk(monitor);
}

}  // namespace pivlo::platform::gtk
