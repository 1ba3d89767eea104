// Key presses reach the page before the window's accelerators and mnemonics, as on macOS,
// where the web view sees key equivalents before the menu.
//
// GTK's own order is the other way round: a GtkWindow activates accelerators and mnemonics
// first and only then hands the key to its focus widget. So the window's key presses are taken
// first here and handed to the focus widget, the web view. WebKit passes the key to the web
// process and reports it consumed at once; when the page did not handle it (no preventDefault(),
// no editing action), WebKit sets a flag that lets the next key through its web view and feeds
// the same event to GTK again. That second pass is recognised by remembering the events handed
// to the page. It walks the focus chain first, so that WebKit's flag is used up by the very
// event it was set for (an accelerator taking the key would otherwise leave it set, and the next
// key would skip the page), then activates accelerators and mnemonics; a guard on the web view
// keeps GTK's default handler from handing the same event to the page a second time.
//
// A page whose web process does not answer (hung or gone) would keep every key, Ctrl+Q
// included: its keys take GTK's usual order straight away.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkEventKey GdkEventKey;

namespace pivlo::platform::gtk {

class WebViewGtk;

class PageFirstKeys {
 public:
  // Connects to `window`'s key presses; connect before anything else that listens to them (the
  // menu bar's F10 handler) so that the page comes first for those keys too.
  PageFirstKeys(GtkWidget* window, WebViewGtk& webview);
  ~PageFirstKeys();
  PageFirstKeys(const PageFirstKeys&) = delete;
  PageFirstKeys& operator=(const PageFirstKeys&) = delete;

  // The window is being destroyed: stop listening.
  void detach();

 private:
  // What tells a key event apart: WebKit feeds back a copy of the very event.
  struct Stamp {
    std::uint32_t time;
    unsigned keyval;
    unsigned state;
    std::uint16_t keycode;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp stamp_of(const GdkEventKey& event);
  static int on_key_press(GtkWidget* window, GdkEventKey* event, void* self);
  static int on_view_key_press(GtkWidget* view, GdkEventKey* event, void* self);
  bool returned_from_page(const Stamp& stamp);
  bool focus_in_page() const;
  int after_page(GdkEventKey* event);

  GtkWidget* window_;
  WebViewGtk& webview_;
  // Events handed to the page, oldest first. The page's verdicts arrive in this order; an
  // event older than one that came back was handled and will not come back.
  std::deque<Stamp> with_page_;
  // The event on its second pass once the web view has let it through: not for the page again.
  std::optional<Stamp> done_with_page_;
};

}  // namespace pivlo::platform::gtk
