// A platform test double for logic above the platform layer: a single-threaded
// event loop, windows that record what was asked of them, and web views that
// record the scripts they were given. The real backend is tested under Xvfb.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/window.h"

namespace pivlo::testing {

// Records every script it is given and answers every request for a result with the JSON text null.
class FakeWebView : public platform::WebView {
 public:
  explicit FakeWebView(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  // Only scripts_ is guarded by mutex_, so a test thread can read scripts() while the loop thread
  // adds to it.
  void evaluate_script(platform::MainThread, const std::string& script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(script);
  }
  // Records the script through evaluate_script, then calls done at once, inside this call, with
  // "null". The caller's callback has therefore already run by the time this returns.
  void evaluate_script_for_result(
      platform::MainThread main, const std::string& script,
      std::function<void(platform::MainThread, std::expected<std::string, std::string>)> done)
      override {
    evaluate_script(main, script);
    done(main, std::string("null"));
  }
  std::string current_uri(platform::MainThread) const override { return uri_; }
  // Only stores the address. No load takes place.
  void load_uri(platform::MainThread, const std::string& uri) override { uri_ = uri; }
  platform::PhysicalPosition position(platform::MainThread) const override { return {0, 0}; }
  platform::PhysicalSize size(platform::MainThread) const override { return size_; }
  void toggle_inspector(platform::MainThread) override { ++inspector_toggles_; }

  // Returns a copy taken under the lock, so the caller can examine it while new scripts keep
  // arriving.
  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }
  // Unlike scripts_, these public fields are not guarded by mutex_.
  std::string uri_;
  platform::PhysicalSize size_{1400, 900};
  int inspector_toggles_ = 0;

 private:
  std::string label_;
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
};

// Keeps visibility, focus and size state as plain flags that the overrides change and that tests
// can set or read directly.
class FakeWindow : public platform::Window {
 public:
  // spec_ is declared before webview_ and is therefore built first. That order is why webview_ may
  // be initialised from spec_.label after spec has been moved from.
  FakeWindow(platform::WindowSpec spec, platform::WindowCallbacks callbacks)
      : spec_(std::move(spec)), callbacks_(std::move(callbacks)), webview_(spec_.label) {
    webview_.uri_ = spec_.url;
    visible_ = spec_.visible;
    // Focus starts only when the spec asks for both visibility and focus. For example, visible
    // false with focus true starts unfocused.
    focused_ = spec_.visible && spec_.focus;
  }
  const std::string& label() const override { return spec_.label; }
  platform::WebView& webview() override { return webview_; }
  FakeWebView& fake_webview() { return webview_; }
  const platform::WindowSpec& spec() const { return spec_; }
  platform::WindowCallbacks& callbacks() { return callbacks_; }

  void show(platform::MainThread) override {
    visible_ = true;
    log_.push_back("show");
  }
  // Hiding drops focus, and show does not restore it, so a test must call set_focus again.
  void hide(platform::MainThread) override {
    visible_ = false;
    focused_ = false;
    log_.push_back("hide");
  }
  // The call is logged even when it is ignored. It gives focus only to a window that is visible
  // and not minimized.
  void set_focus(platform::MainThread) override {
    log_.push_back("set_focus");
    if (visible_ && !minimized_) focused_ = true;
  }
  // Raises the close request as the close button would; returns whether it was cancelled.
  bool raise_close_request(platform::MainThread main) {
    // The cancel callback writes to this local by reference, so a handler must call it during
    // on_window_event, before this method returns.
    bool cancelled = false;
    platform::WindowEvent event =
        platform::window_event::CloseRequested{[&cancelled] { cancelled = true; }};
    if (callbacks_.on_window_event) callbacks_.on_window_event(main, *this, event);
    // Only flags the window; the object itself is not deleted.
    if (!cancelled) destroyed_ = true;
    return cancelled;
  }
  // Goes through the same path as the close button, discarding whether the close was cancelled.
  void request_close(platform::MainThread main) override { raise_close_request(main); }
  void minimize(platform::MainThread) override { minimized_ = true; }
  void toggle_maximize(platform::MainThread) override { maximized_ = !maximized_; }
  void toggle_fullscreen(platform::MainThread) override { fullscreen_ = !fullscreen_; }
  void request_user_attention(platform::MainThread, platform::AttentionKind kind) override {
    attention_.push_back(kind);
  }
  bool is_visible(platform::MainThread) const override { return visible_; }
  bool is_minimized(platform::MainThread) const override { return minimized_; }
  bool is_maximized(platform::MainThread) const override { return maximized_; }
  bool is_fullscreen(platform::MainThread) const override { return fullscreen_; }
  bool is_focused(platform::MainThread) const override { return focused_; }
  // These answers come from the spec the window was created with. Nothing here changes them later.
  bool is_decorated(platform::MainThread) const override { return spec_.decorations; }
  bool is_resizable(platform::MainThread) const override { return spec_.resizable; }
  bool is_maximizable(platform::MainThread) const override { return spec_.maximizable; }
  bool is_minimizable(platform::MainThread) const override { return spec_.minimizable; }
  bool is_closable(platform::MainThread) const override { return spec_.closable; }
  bool is_enabled(platform::MainThread) const override { return true; }
  bool is_always_on_top(platform::MainThread) const override { return spec_.always_on_top; }
  std::string title(platform::MainThread) const override { return spec_.title; }
  platform::Theme theme(platform::MainThread) const override { return platform::Theme::Light; }
  double scale_factor(platform::MainThread) const override { return 1.0; }
  platform::PhysicalPosition inner_position(platform::MainThread) const override { return {}; }
  platform::PhysicalPosition outer_position(platform::MainThread) const override { return {}; }
  // Inner and outer sizes are the same, because the fake has no frame.
  platform::PhysicalSize inner_size(platform::MainThread) const override {
    return {spec_.width, spec_.height};
  }
  platform::PhysicalSize outer_size(platform::MainThread) const override {
    return {spec_.width, spec_.height};
  }
  std::optional<platform::Monitor> current_monitor(platform::MainThread) const override {
    return std::nullopt;
  }

  bool visible_ = true, focused_ = false, minimized_ = false, maximized_ = false,
       fullscreen_ = false, destroyed_ = false;
  // Holds "show", "hide" and "set_focus" in call order.
  std::vector<std::string> log_;
  std::vector<platform::AttentionKind> attention_;

 private:
  platform::WindowSpec spec_;
  platform::WindowCallbacks callbacks_;
  FakeWebView webview_;
};

// An event loop on the thread that calls `run`; workers are plain threads.
class FakeBackend : public platform::Backend {
 public:
  // Joins every thread spawn started, so destruction waits for any worker that is still running.
  ~FakeBackend() override {
    for (auto& worker : workers_) worker.join();
  }

  // Registering the same scheme again replaces its handler.
  void register_uri_scheme(const std::string& scheme, SchemeHandler handler) override {
    schemes_[scheme] = std::move(handler);
  }

  // Delivers Ready and then on_ready_ before the first queued task runs. Each task runs with the
  // lock released, so it may post or quit without deadlocking.
  int run(std::function<void(platform::MainThread, platform::AppEvent)> on_event) override {
    on_event_ = std::move(on_event);
    const platform::MainThread main = main_thread_proof();
    on_event_(main, platform::AppEvent::Ready);
    if (on_ready_) on_ready_(main);
    std::unique_lock lock(mutex_);
    // quit_ is checked before each task, so tasks still queued when quit is called never run; the
    // queue is cleared below.
    while (!quit_) {
      if (tasks_.empty()) {
        // The continue re-tests both quit_ and the queue after every wakeup, including spurious
        // ones.
        cv_.wait(lock);
        continue;
      }
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task(main);
      lock.lock();
    }
    lock.unlock();
    // As the desktop's loop: ExitRequested while posts are still taken, then the queue closes.
    on_event_(main, platform::AppEvent::ExitRequested);
    {
      // From here on, post drops new tasks, and anything still queued is discarded before Exit is
      // raised.
      std::lock_guard closing(mutex_);
      closed_ = true;
      tasks_.clear();
    }
    on_event_(main, platform::AppEvent::Exit);
    return exit_code_;
  }
  // May be called from any thread. It sets the exit code that run returns and wakes the waiting
  // loop.
  void quit(int exit_code) override {
    std::lock_guard lock(mutex_);
    exit_code_ = exit_code;
    quit_ = true;
    cv_.notify_all();
  }
  void post(std::function<void(platform::MainThread)> task) override {
    std::lock_guard lock(mutex_);
    // After the loop has closed, a task is dropped without any error.
    if (closed_) return;
    tasks_.push_back(std::move(task));
    cv_.notify_all();
  }
  // Starts the thread immediately, so it runs alongside the loop; it is kept only so the
  // destructor can join it.
  void spawn(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    workers_.emplace_back(std::move(task));
  }
  // Goes through post, so the token is recorded and Reopen delivered on the loop thread in order
  // with other tasks; an empty token is recorded too.
  void raise_reopen(std::string activation_token = {}) override {
    post([this, activation_token](platform::MainThread main) {
      activation_tokens_.push_back(activation_token);
      on_event_(main, platform::AppEvent::Reopen);
    });
  }
  void post_activated(std::string activation_token,
                      std::function<void(platform::MainThread)> task) override {
    // The token is recorded before the task runs, so the task can already see it in
    // activation_tokens_.
    post([this, activation_token, task = std::move(task)](platform::MainThread main) {
      activation_tokens_.push_back(activation_token);
      task(main);
    });
  }
  std::unique_ptr<platform::Window> create_window(platform::MainThread,
                                                  const platform::WindowSpec& spec,
                                                  platform::WindowCallbacks callbacks) override {
    auto window = std::make_unique<FakeWindow>(spec, std::move(callbacks));
    // Keeps a raw pointer in creation order while the returned unique_ptr owns the window.
    windows_.push_back(window.get());
    return window;
  }
  void set_menu_bar(platform::MainThread, const platform::MenuBar& menu) override { menu_ = menu; }
  std::vector<platform::Monitor> available_monitors(platform::MainThread) const override {
    return {};
  }
  std::optional<platform::Monitor> primary_monitor(platform::MainThread) const override {
    return std::nullopt;
  }
  std::optional<platform::Monitor> monitor_from_point(platform::MainThread, double,
                                                      double) const override {
    return std::nullopt;
  }
  std::optional<platform::PhysicalPosition> cursor_position(platform::MainThread) const override {
    return platform::PhysicalPosition{};
  }
  std::string application_name() const override { return "pivlo"; }
  // The timeout is ignored, and every notification is recorded and reported as delivered.
  bool deliver_notification(const platform::DesktopNotification& notification,
                            std::chrono::milliseconds) override {
    std::lock_guard lock(mutex_);
    notifications_.push_back(notification);
    return true;
  }
  void set_notification_listener(
      std::function<void(platform::MainThread, platform::NotificationResponse)> listener) override {
    notification_listener_ = std::move(listener);
  }
  // Answers a delivered notification as the desktop would (on the loop's thread).
  void respond(platform::NotificationResponse response) {
    post([this, response](platform::MainThread main) {
      if (notification_listener_) notification_listener_(main, response);
    });
  }

  // Runs once the loop is ready (after the Ready event), on the loop's thread.
  std::function<void(platform::MainThread)> on_ready_;
  std::map<std::string, SchemeHandler> schemes_;
  std::vector<FakeWindow*> windows_;  // owned by the app
  std::optional<platform::MenuBar> menu_;
  std::vector<platform::DesktopNotification> notifications_;
  // The activation token of every Reopen raised and every activated task run (main thread).
  std::vector<std::string> activation_tokens_;
  std::function<void(platform::MainThread, platform::NotificationResponse)> notification_listener_;

 private:
  std::function<void(platform::MainThread, platform::AppEvent)> on_event_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void(platform::MainThread)>> tasks_;
  std::vector<std::thread> workers_;
  bool quit_ = false;
  bool closed_ = false;
  int exit_code_ = 0;
};

}  // namespace pivlo::testing
