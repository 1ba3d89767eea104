// The WebKitWebView of one window: user scripts, the "ipc" message handler, navigation
// decisions, script evaluation, and the page's recovery: an offline page of our own when the
// main frame cannot be loaded (tried again on a back-off and when the network comes back), a
// reload when the web process ends. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/gtk/page_recovery.h"
#include "platform/window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace pivlo::platform::gtk {

class WebViewGtk final : public WebView {
 public:
  // `callbacks` belong to the window and outlive this view.
  WebViewGtk(MainThread main, WebKitWebContext* context, const WindowSpec& spec,
             const WindowCallbacks& callbacks);
  ~WebViewGtk() override;
  WebViewGtk(const WebViewGtk&) = delete;
  WebViewGtk& operator=(const WebViewGtk&) = delete;

  GtkWidget* widget() const;
  WebKitWebView* view() const { return view_; }
  // False once the window's widget tree is destroyed; every operation is then a no-op.
  bool alive() const { return alive_; }
  void execute_editing_command(const char* command);
  // True while a page is shown and its web process answers: only then does it get keys first.
  // WebKit drops keys silently while it has no web process (before the first page, after the
  // process ended).
  bool takes_keys() const;
  // View menu: reload the page, and page zoom.
  void reload();
  void zoom_in();
  void zoom_out();
  void zoom_to_actual_size();
  double zoom_level() const;

  const std::string& label() const override { return label_; }
  void evaluate_script(MainThread, const std::string& script) override;
  void evaluate_script_for_result(
      MainThread, const std::string& script,
      std::function<void(MainThread, std::expected<std::string, std::string>)> done) override;
  std::string current_uri(MainThread) const override;
  std::uint64_t document_generation(MainThread) const override { return document_generation_; }
  void load_uri(MainThread, const std::string& uri) override;
  PhysicalPosition position(MainThread) const override;
  PhysicalSize size(MainThread) const override;
  void toggle_inspector(MainThread) override;

 private:
  static int on_decide_policy(WebKitWebView*, void* decision, int type, void* self);
  static void on_load_changed(WebKitWebView*, int event, void* self);
  static void on_script_message(void* manager, void* result, void* self);
  static void on_widget_destroyed(GtkWidget*, void* self);
  static void on_process_ended(WebKitWebView*, int reason, void* self);
  static void on_inspector_closed(void* inspector, void* self);
  static int on_load_failed(WebKitWebView*, int event, const char* uri, void* error, void* self);
  static int on_load_failed_with_tls_errors(WebKitWebView*, const char* uri, void* certificate,
                                            unsigned errors, void* self);
  static void on_web_process_terminated(WebKitWebView*, int reason, void* self);
  static void on_network_changed(void* monitor, int available, void* self);
  static int on_retry_due(void* self);

  // The failed address and why; the offline page stands in for it.
  struct Failure {
    std::string uri;
    PageTrouble trouble;
  };
  void show_offline_page(const std::string& uri, PageTrouble trouble, const std::string& why);
  void schedule_retry();
  void cancel_retry();
  void retry_now();
  void on_page_committed();

  MainThread main_;
  std::string label_;
  const WindowCallbacks& callbacks_;
  bool devtools_ = false;
  WebKitWebView* view_ = nullptr;  // our own reference; the window's box holds another
  bool alive_ = true;
  bool inspector_open_ = false;

  std::string app_name_;
  std::uint64_t document_generation_ = 0;
  std::optional<Failure> failure_;     // while the offline page stands in for an address
  bool offline_load_pending_ = false;  // our offline page is on its way in
  bool showing_offline_page_ = false;
  int retry_attempt_ = 0;
  unsigned retry_source_ = 0;
  void* network_monitor_ = nullptr;
  unsigned long network_handler_ = 0;
  CrashBudget crash_budget_;
  // A page was committed and its web process has not ended since.
  bool page_shown_ = false;
};

}  // namespace pivlo::platform::gtk
