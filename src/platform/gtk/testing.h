// Test-only hooks into the GTK backend, for tests that check what the desktop sees.
// Include only from tests; needs no GTK headers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/main_thread.h"
#include "platform/window.h"

namespace pivlo::platform::gtk::testing {

// The window's X11 id (for xprop and xdotool), 0 when it has none (not realised, not X11).
unsigned long x11_window_id(MainThread, Window& window);

// Whether the display is a Wayland one (the tests that read X11 properties need X11).
bool on_wayland(MainThread);

// The desktop activation token the window's latest show or focus came with; empty: none.
std::string last_activation_token(MainThread, Window& window);

// Whether a critical attention request made while the window was hidden still waits for it.
bool wants_attention_while_hidden(MainThread, Window& window);

// Moves the window to (x, y) in logical pixels; without a window manager (Xvfb) it lands exactly.
void move_window(MainThread, Window& window, int x, int y);

// Hands the window the delete event that GTK makes of the window manager's close request
// (WM_DELETE_WINDOW): the close button's path.
void send_delete_event(MainThread, Window& window);

// The window's menu bar as shown: one "Title" entry per submenu followed by "Title/Label" per
// item ("Title/-" for a separator).
std::vector<std::string> menu_labels(MainThread, Window& window);

// Chooses the item "Title/Label" of the window's menu bar, as a click would. False when absent.
bool activate_menu_item(MainThread, Window& window, const std::string& path);

// Sets GTK's gtk-application-prefer-dark-theme setting, as a desktop switching to dark would.
void set_prefer_dark_theme(MainThread, bool dark);

// The fields of the open About dialog: program name, version, copyright and authors (joined
// with ", "); empty when no About dialog is open. Closes the dialog when `close` is set.
std::vector<std::string> about_dialog_fields(MainThread, bool close);

// The open About windows and, for the first, the width and height of its logo (0 x 0 for none).
struct AboutWindows {
  int count = 0;
  int logo_width = 0;
  int logo_height = 0;
};
AboutWindows about_windows(MainThread);

// The widths of the icons the window hands to the desktop, in its order.
std::vector<int> window_icon_widths(MainThread, Window& window);

// The accelerator shown beside the item "Title/Label" of the window's menu bar, as GTK names it
// ("<Primary>plus"); empty when the item or its shown accelerator is absent.
std::string shown_accelerator(MainThread, Window& window, const std::string& path);

// The web view's context menus from now on are not shown; instead the kinds of their items are
// recorded, the latest menu's in the returned list: "spelling-guess", "no-guesses-found",
// "ignore-spelling", "learn-spelling" or "other".
std::shared_ptr<std::vector<std::string>> record_context_menus(MainThread, Window& window);

// The spell-checking languages the backend gave the web engine, and whether it checks at all.
std::vector<std::string> spell_checking_languages(MainThread, Backend& backend);
bool spell_checking_enabled(MainThread, Backend& backend);

// A small undecorated window at (x, y), size x size logical pixels, that offers `paths` as a file
// drag (text/uri-list, file:// addresses). Pressing the pointer in it and moving away starts a
// real GTK drag, so the X server's pointer (e.g. driven by xdotool) carries it through the
// XDND protocol to a web view: the whole drag path of the backend runs, including WebKit's
// drop target being kept out.
class FileDragSource {
 public:
  virtual ~FileDragSource() = default;
};
std::unique_ptr<FileDragSource> make_file_drag_source(MainThread, std::vector<std::string> paths,
                                                      int x, int y, int size);

}  // namespace pivlo::platform::gtk::testing
