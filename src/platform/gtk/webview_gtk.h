// The WebKitWebView of one window: user scripts, the "ipc" message handler, navigation
// decisions, script evaluation. Main thread only.
#pragma once

#include <string>

#include "platform/backend.h"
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

  MainThread main_;
  std::string label_;
  const WindowCallbacks& callbacks_;
  bool devtools_ = false;
  WebKitWebView* view_ = nullptr;  // our own reference; the window's box holds another
  bool alive_ = true;
  bool inspector_open_ = false;
  // A page was committed and its web process has not ended since.
  bool page_shown_ = false;
};

}  // namespace pivlo::platform::gtk
