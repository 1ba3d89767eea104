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
};

// A download of the web engine (a link with `download`, a response it cannot show) that ended.
// It is saved in the user's download folder under a name no file there had.
struct DownloadReport {
  bool succeeded = false;
  std::string path;       // where it was saved (or was to be); empty when no place was found
  std::string file_name;  // the name it was saved under, or the one the page suggested
  std::string error;      // why it failed; empty on success
};

// What became of a notification the desktop showed, named by its `identifier`.
struct NotificationResponse {
  enum class Kind { Clicked, Closed };
  std::string identifier;
  Kind kind = Kind::Closed;
  // Clicked: the desktop's consent to bring a window forward with this click (Wayland's
  // xdg-activation token); empty when the desktop gave none.
  std::string activation_token;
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
  // Ends the loop (any thread). ExitRequested is raised first, while posted tasks could still
  // run; then tasks posted from then on are not run in this turn of the loop, and Exit is
  // raised.
  virtual void quit(int exit_code) = 0;
  // Runs `task` on the main thread (any thread may call).
  virtual void post(std::function<void(MainThread)> task) = 0;
  // Runs `task` on a worker thread of the shared pool (any thread may call).
  virtual void spawn(std::function<void()> task) = 0;
  // Raises the Reopen application event (any thread): the app was started again from the desktop,
  // or a notification of it was clicked. `activation_token` is the desktop's consent to bring a
  // window forward (a launch's XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID, a click's token);
  // windows shown or focused while the event is handled use it. Empty: none.
  virtual void raise_reopen(std::string activation_token = {}) = 0;
  // As `post`, with `activation_token` in force while `task` runs (see raise_reopen).
  virtual void post_activated(std::string activation_token,
                              std::function<void(MainThread)> task) = 0;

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
  // The body is plain text; the backend writes it as the desktop's notification server reads it.
  // An accepted notification is answered later by one NotificationResponse, or by none when
  // the desktop never says (its server went away, it keeps the notification for good).
  virtual bool deliver_notification(const DesktopNotification& notification,
                                    std::chrono::milliseconds timeout) = 0;
  // Hears the responses to delivered notifications, on the main thread while the loop runs.
  // One listener per backend (the notification service); set it before the first delivery.
  virtual void set_notification_listener(
      std::function<void(MainThread, NotificationResponse)> listener) = 0;

 protected:
  // Backends (and test doubles) mint the main-thread proof for their callbacks.
  static MainThread main_thread_proof() { return MainThread(); }
};

// How the desktop's backend is made.
struct BackendOptions {
  // The folder, named after the application, in which web views that are not ephemeral keep
  // their website data (cookies included) across runs: under the user's data folder, with the
  // caches under the user's cache folder. Empty: the engine's own default store, which keeps
  // cookies only for the run.
  std::string website_data_name;
};

// The desktop's backend (GTK + WebKitGTK on Linux).
// Null when the desktop cannot be reached (no display).
std::unique_ptr<Backend> make_default_backend(const BackendOptions& options = {});

}  // namespace pivlo::platform
