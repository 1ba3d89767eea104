// The GTK 3 + WebKitGTK backend.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/gtk/main_queue.h"
#include "platform/gtk/notifications_dbus.h"
#include "platform/gtk/worker_pool.h"

typedef struct _GMainLoop GMainLoop;
typedef struct _WebKitWebContext WebKitWebContext;

namespace pivlo::platform::gtk {

class WindowGtk;
class DownloadsGtk;

class GtkBackend final : public Backend {
 public:
  // Call gtk_init_check first (make_default_backend does).
  explicit GtkBackend(const BackendOptions& options = {});
  // Windows must be gone before the backend.
  ~GtkBackend() override;

  void register_uri_scheme(const std::string& scheme, SchemeHandler handler) override;
  // May be called again after it returned (tests run the loop in turns).
  int run(std::function<void(MainThread, AppEvent)> on_event) override;
  void quit(int exit_code) override;
  void post(std::function<void(MainThread)> task) override;
  void spawn(std::function<void()> task) override;
  void raise_reopen(std::string activation_token = {}) override;
  void post_activated(std::string activation_token, std::function<void(MainThread)> task) override;

  std::unique_ptr<Window> create_window(MainThread, const WindowSpec& spec,
                                        WindowCallbacks callbacks) override;
  void set_menu_bar(MainThread, const MenuBar& menu) override;
  std::vector<Monitor> available_monitors(MainThread) const override;
  std::optional<Monitor> primary_monitor(MainThread) const override;
  std::optional<Monitor> monitor_from_point(MainThread, double x, double y) const override;
  std::optional<PhysicalPosition> cursor_position(MainThread) const override;
  std::string application_name() const override;
  void set_download_listener(MainThread,
                             std::function<void(MainThread, const DownloadReport&)>) override;
  bool deliver_notification(const DesktopNotification& notification,
                            std::chrono::milliseconds timeout) override;
  void set_notification_listener(
      std::function<void(MainThread, NotificationResponse)> listener) override;

  // For the backend's windows (main thread).
  const std::optional<MenuBar>& menu_bar() const { return menu_bar_; }
  void forget_window(WindowGtk* window);
  MainThread main_thread() const { return main_thread_proof(); }
  // Main thread: the activation token in force (see raise_reopen), handed out once.
  std::string take_activation_token() { return std::exchange(activation_token_, {}); }
  // Main thread: a critical attention request for a window the user cannot see. Unless a
  // notification of ours is on its way or still shown, one says so shortly, and a click on it
  // brings the application back as reopening it would.
  void announce_attention(WindowGtk& window);
  WebKitWebContext* web_context() const { return context_; }

 private:
  struct Scheme;
  void quit_now(int exit_code);
  void raise_app_event(AppEvent event);
  void run_activated(std::string activation_token, const std::function<void()>& task);
  void on_notification_response(NotificationResponse response);
  void attention_grace_over();

  std::shared_ptr<MainQueue> queue_;
  // Notifications over the session bus: one connection for the life of the backend.
  DbusNotifications notifications_;
  WorkerPool workers_;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<DownloadsGtk> downloads_;
  std::thread::id main_thread_id_;
  std::function<void(MainThread, AppEvent)> on_event_;
  GMainLoop* loop_ = nullptr;
  unsigned ready_source_ = 0;
  bool quitting_ = false;
  int exit_code_ = 0;
  std::optional<MenuBar> menu_bar_;
  std::vector<WindowGtk*> windows_;
  std::string activation_token_;
  Guarded<std::function<void(MainThread, NotificationResponse)>> notification_listener_;
  unsigned attention_timer_ = 0;
  unsigned attention_serial_ = 0;
};

}  // namespace pivlo::platform::gtk
