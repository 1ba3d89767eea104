// The platform the shell runs on: event loop, windows with web views, workers,
// menus, desktop notifications and screen queries. One implementation per
// desktop (GTK + WebKitGTK in platform/gtk); tests may supply a double.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_thread.h"
#include "platform/menu_model.h"
#include "platform/types.h"
#include "platform/window.h"
#include "platform/window_event.h"

namespace pivlo::platform {

// What the shell hears from a window and its web view; every callback runs on the main thread.
struct WindowCallbacks {
  std::function<void(MainThread, Window&, WindowEvent&)> on_window_event;
  // Asked before every navigation in any frame; new-window requests never get here.
  std::function<NavigationDecision(MainThread, WebView&, const std::string& uri)> on_navigation;
  // A message posted by page script to the "ipc" message handler.
  std::function<void(MainThread, WebView&, std::string message)> on_script_message;
  std::function<void(MainThread, WebView&)> on_load_finished;
};

// Application-level events of the platform.
enum class AppEvent { Ready, Reopen, ExitRequested, Exit };

// A desktop notification as the notification service receives it.
struct DesktopNotification {
  std::string identifier;  // fresh per notification
  std::string app_identifier;
  std::string app_name;
  std::string title;
  std::string body;
  std::optional<std::string> sound_name;  // a sound theme name; nullopt: silent
  // What a click on the notification does, on the main thread, in place of bringing the
  // application forward; unset for the page's notifications.
  std::function<void(MainThread)> on_click;
};

// A download of the web engine (a link with `download`, a response it cannot show) that ended.
// It is saved in the user's download folder under a name no file there had.
struct DownloadReport {
  bool succeeded = false;
  std::string path;       // where it was saved (or was to be); empty when no place was found
  std::string file_name;  // the name it was saved under, or the one the page suggested
  std::string error;      // why it failed; empty on success
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Custom URL schemes, registered before the first window. The handler runs on the main
  // thread; the request may be answered later from any thread.
  using SchemeHandler = std::function<void(MainThread, std::unique_ptr<SchemeRequest>)>;
  virtual void register_uri_scheme(const std::string& scheme, SchemeHandler handler) = 0;

  // Runs the event loop on the calling (main) thread until `quit`. `on_event` hears the
  // application events; Ready comes once the loop runs.
  // After it returned it may be run again (tests drive the loop in turns); it does not nest.
  virtual int run(std::function<void(MainThread, AppEvent)> on_event) = 0;
  // Ends the loop (any thread). ExitRequested and Exit are raised first. Tasks posted from then
  // on are not run in this turn of the loop.
  virtual void quit(int exit_code) = 0;
  // Runs `task` on the main thread (any thread may call).
  virtual void post(std::function<void(MainThread)> task) = 0;
  // Runs `task` on a worker thread of the shared pool (any thread may call).
  virtual void spawn(std::function<void()> task) = 0;
  // Raises the Reopen application event (any thread): the app was started again from the desktop.
  virtual void raise_reopen() = 0;

  // Main thread.
  virtual std::unique_ptr<Window> create_window(MainThread, const WindowSpec& spec,
                                                WindowCallbacks callbacks) = 0;
  virtual void set_menu_bar(MainThread, const MenuBar& menu) = 0;
  virtual std::vector<Monitor> available_monitors(MainThread) const = 0;
  virtual std::optional<Monitor> primary_monitor(MainThread) const = 0;
  virtual std::optional<Monitor> monitor_from_point(MainThread, double x, double y) const = 0;
  virtual std::optional<PhysicalPosition> cursor_position(MainThread) const = 0;
  // The name under which the desktop knows the running application.
  virtual std::string application_name() const = 0;
  // Hears every download that ended, on the main thread; replaces the one set before. Backends
  // that make no downloads never call it.
  virtual void set_download_listener(MainThread,
                                     std::function<void(MainThread, const DownloadReport&)>) {}

  // Hands a notification to the desktop's notification service and waits at most `timeout`
  // for it to be accepted. Blocking: call from a worker. False when not accepted in time.
  virtual bool deliver_notification(const DesktopNotification& notification,
                                    std::chrono::milliseconds timeout) = 0;

 protected:
  // Backends (and test doubles) mint the main-thread proof for their callbacks.
  static MainThread main_thread_proof() { return MainThread(); }
};

// The desktop's backend (GTK + WebKitGTK on Linux).
// Null when the desktop cannot be reached (no display).
std::unique_ptr<Backend> make_default_backend();

}  // namespace pivlo::platform
