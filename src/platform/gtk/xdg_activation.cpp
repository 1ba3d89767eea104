/*
 * Binds xdg_activation_v1 on a private event queue of a Wayland connection and uses it to activate
 * a toplevel's surface. The token comes either from the desktop or from a request made on the
 * spot. The constructor's round trip fills activation_ through the registry listener, and
 * request_attention waits a second round trip for on_token to fill a local string. The free
 * functions tie this to GDK: one process-wide instance on GDK's display, and the surface of a
 * mapped toplevel.
 */
#include "platform/gtk/xdg_activation.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <wayland-client.h>

#include <cstring>
#include <memory>

#include "xdg-activation-v1-client-protocol.h"

namespace pivlo::platform::gtk {

namespace {

// Registry listener: writes the bound global into the activation_ pointer passed as data, asking
// for version 1 whatever version the compositor announces.
void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, xdg_activation_v1_interface.name) != 0) return;
  *static_cast<xdg_activation_v1**>(data) = static_cast<xdg_activation_v1*>(
      wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kRegistryListener{on_global, on_global_remove};

// Writes into request_attention's local string, so the request must be destroyed before that
// string goes out of scope, as request_attention does.
void on_token(void* data, xdg_activation_token_v1*, const char* token) {
  *static_cast<std::string*>(data) = token ? token : "";
}

constexpr xdg_activation_token_v1_listener kTokenListener{on_token};

}  // namespace

XdgActivation::XdgActivation(wl_display* display) : display_(display) {
  if (!display_) return;
  queue_ = wl_display_create_queue(display_);
  // The registry (and so everything bound through it) delivers its events to our queue.
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
  wl_registry* registry = wl_display_get_registry(wrapper);
  // The wrapper only carries the queue over to the new registry proxy, so it can go at once.
  wl_proxy_wrapper_destroy(wrapper);
  wl_registry_add_listener(registry, &kRegistryListener, &activation_);
  // Fills activation_ through on_global before the registry is destroyed; the bound object keeps
  // the registry's queue.
  wl_display_roundtrip_queue(display_, queue_);
  wl_registry_destroy(registry);
}

XdgActivation::~XdgActivation() {
  if (activation_) xdg_activation_v1_destroy(activation_);
  if (queue_) wl_event_queue_destroy(queue_);
}

bool XdgActivation::request_attention(wl_surface* surface) {
  if (!activation_ || !surface) return false;
  std::string token;
  xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation_);
  xdg_activation_token_v1_add_listener(request, &kTokenListener, &token);
  xdg_activation_token_v1_set_surface(request, surface);
  xdg_activation_token_v1_commit(request);
  // Compositors answer a commit at once; one round trip brings the token or nothing.
  wl_display_roundtrip_queue(display_, queue_);
  xdg_activation_token_v1_destroy(request);
  // An empty token after the round trip, whether refused or unanswered, means no activation was
  // asked.
  if (token.empty()) return false;
  xdg_activation_v1_activate(activation_, token.c_str(), surface);
  // Nothing waits for a reply to activate, so the request is flushed out now.
  wl_display_flush(display_);
  return true;
}

bool XdgActivation::activate(wl_surface* surface, const std::string& token) {
  if (!activation_ || !surface || token.empty()) return false;
  xdg_activation_v1_activate(activation_, token.c_str(), surface);
  wl_display_flush(display_);
  return true;
}

bool on_wayland(GtkWidget* widget) {
#ifdef GDK_WINDOWING_WAYLAND
  return widget && GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget));
#else
  (void)widget;
  return false;
#endif
}

XdgActivation* gdk_xdg_activation(GtkWidget* widget) {
#ifdef GDK_WINDOWING_WAYLAND
  if (!on_wayland(widget)) return nullptr;
  // GDK opens one display for the process; it lives as long as the process.
  static auto* const activation =
      new XdgActivation(gdk_wayland_display_get_wl_display(gtk_widget_get_display(widget)));
  return activation;
#else
  (void)widget;
  return nullptr;
#endif
}

void give_gdk_activation_token(GtkWidget* widget, const std::string& token) {
#ifdef GDK_WINDOWING_WAYLAND
  if (on_wayland(widget) && !token.empty())
    gdk_wayland_display_set_startup_notification_id(gtk_widget_get_display(widget),
                                                    token.c_str());
#else
  (void)widget;
  (void)token;
#endif
}

wl_surface* toplevel_surface(GtkWidget* widget) {
#ifdef GDK_WINDOWING_WAYLAND
  // An unmapped (hidden) toplevel gives null, since a token can only activate a surface that is on
  // screen.
  if (!on_wayland(widget) || !gtk_widget_get_mapped(widget)) return nullptr;
  GdkWindow* window = gtk_widget_get_window(widget);
  return window ? gdk_wayland_window_get_wl_surface(window) : nullptr;
#else
  (void)widget;
  return nullptr;
#endif
}

}  // namespace pivlo::platform::gtk
