// Window activation under Wayland through the xdg-activation protocol: the compositor lets a
// window come forward only with a token, which a launcher or a notification server hands out
// with the user's action. A token asked for without one (no input serial) makes the compositor
// mark the window as demanding attention instead: Wayland's form of the X11 urgency hint.
//
// Weston 10, among others, offers no xdg_activation_v1; every call then does nothing.
// Main thread only (the display is GDK's).
#pragma once

#include <string>

struct wl_display;
struct wl_event_queue;
struct wl_surface;
struct xdg_activation_v1;
typedef struct _GtkWidget GtkWidget;

namespace pivlo::platform::gtk {

// The protocol on one Wayland connection. Requests go through an event queue of their own, so
// that waiting for a token never runs the toolkit's own event handlers.
class XdgActivation {
 public:
  // Binds xdg_activation_v1 on `display`; without it, available() is false.
  explicit XdgActivation(wl_display* display);
  ~XdgActivation();
  XdgActivation(const XdgActivation&) = delete;
  XdgActivation& operator=(const XdgActivation&) = delete;

  bool available() const { return activation_ != nullptr; }

  // Asks for a token for `surface` without a user action and activates the surface with it.
  // Waits one round trip for the token. False when nothing could be asked.
  bool request_attention(wl_surface* surface);
  // Activates `surface` with a token the desktop gave. False when nothing could be asked.
  bool activate(wl_surface* surface, const std::string& token);

 private:
  wl_display* display_;
  wl_event_queue* queue_ = nullptr;
  xdg_activation_v1* activation_ = nullptr;
};

// Whether the widget's display is a Wayland one.
bool on_wayland(GtkWidget* widget);
// The protocol on GDK's Wayland connection (bound once); null off Wayland.
XdgActivation* gdk_xdg_activation(GtkWidget* widget);
// Hands `token` to GDK for the next focus request it makes itself (gtk_window_present on a shown
// window asks the compositor through xdg-activation too, and without a token it would ask for
// attention instead of the focus).
void give_gdk_activation_token(GtkWidget* widget, const std::string& token);
// The Wayland surface of a realised toplevel; null off Wayland or while it has none (hidden).
wl_surface* toplevel_surface(GtkWidget* widget);

}  // namespace pivlo::platform::gtk
