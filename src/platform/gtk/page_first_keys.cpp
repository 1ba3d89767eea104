#include "platform/gtk/page_first_keys.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/gtk/webview_gtk.h"

namespace pivlo::platform::gtk {

namespace {
// Verdicts come back within milliseconds; this only bounds what a page that swallowed keys
// leaves behind.
constexpr std::size_t kMaxWithPage = 64;
}  // namespace

PageFirstKeys::PageFirstKeys(GtkWidget* window, WebViewGtk& webview)
    : window_(window), webview_(webview) {
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  // Runs before WebKit's own handler of the web view.
  g_signal_connect(webview_.widget(), "key-press-event", G_CALLBACK(on_view_key_press), this);
}

PageFirstKeys::~PageFirstKeys() { detach(); }

void PageFirstKeys::detach() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  if (webview_.alive()) g_signal_handlers_disconnect_by_data(webview_.widget(), this);
  window_ = nullptr;
}

PageFirstKeys::Stamp PageFirstKeys::stamp_of(const GdkEventKey& event) {
  return {event.time, event.keyval, event.state, event.hardware_keycode};
}

bool PageFirstKeys::focus_in_page() const {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window_));
  GtkWidget* view = webview_.widget();
  return focus && (focus == view || gtk_widget_is_ancestor(focus, view));
}

bool PageFirstKeys::returned_from_page(const Stamp& stamp) {
  auto it = std::find(with_page_.begin(), with_page_.end(), stamp);
  if (it == with_page_.end()) return false;
  with_page_.erase(with_page_.begin(), it + 1);
  return true;
}

int PageFirstKeys::on_key_press(GtkWidget*, GdkEventKey* event, void* data) {
  auto* self = static_cast<PageFirstKeys*>(data);
  const Stamp stamp = stamp_of(*event);
  self->done_with_page_.reset();
  if (self->returned_from_page(stamp)) return self->after_page(event);
  if (!self->focus_in_page() || !self->webview_.takes_keys()) return FALSE;
  if (self->with_page_.size() == kMaxWithPage) self->with_page_.pop_front();
  self->with_page_.push_back(stamp);
  if (gtk_window_propagate_key_event(GTK_WINDOW(self->window_), event)) return TRUE;
  // The web view let it through: it was WebKit's own second pass of a key no longer remembered.
  self->with_page_.pop_back();
  self->done_with_page_ = stamp;
  return FALSE;
}

// The page did not handle the key.
int PageFirstKeys::after_page(GdkEventKey* event) {
  GtkWindow* window = GTK_WINDOW(window_);
  // The focus chain first: only its key bindings (Shift+F10 for the context menu) act here, and
  // an accelerator may end the window.
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  // Left to what else listens (the menu bar's F10) and GTK's default handler, whose walk of the
  // focus chain the guard stops at the web view.
  done_with_page_ = stamp_of(*event);
  return FALSE;
}

int PageFirstKeys::on_view_key_press(GtkWidget*, GdkEventKey* event, void* data) {
  auto* self = static_cast<PageFirstKeys*>(data);
  return self->done_with_page_ && *self->done_with_page_ == stamp_of(*event);
}

}  // namespace pivlo::platform::gtk
