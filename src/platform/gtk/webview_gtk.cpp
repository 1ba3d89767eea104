#include "platform/gtk/webview_gtk.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/gtk/scheme_request_gtk.h"
#include "platform/gtk/zoom_steps.h"

namespace pivlo::embedded {
extern const std::string_view ipc_object_js;
}

namespace pivlo::platform::gtk {

namespace {

void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

struct PendingResult {
  MainThread main;
  std::function<void(MainThread, std::expected<std::string, std::string>)> done;
};

void on_result(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingResult> pending(static_cast<PendingResult*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::string message = error ? error->message : "script evaluation failed";
    g_clear_error(&error);
    pending->done(pending->main, std::unexpected(std::move(message)));
    return;
  }
  // undefined and functions have no JSON form; they read as null.
  gchar* json = jsc_value_to_json(value, 0);
  std::string text = json ? json : "null";
  g_free(json);
  g_object_unref(value);
  pending->done(pending->main, std::move(text));
}

// Failures that are not the page's address being out of reach: a navigation that was cancelled
// or replaced, a policy decision (ours, such as a sign-in handed to the browser, or the
// engine's), a plug-in or a download taking over the load. WebKit's own handling stands for them.
bool is_not_a_load_failure(const GError* error) {
  if (error == nullptr) return true;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return true;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return true;
  return error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
         error->domain == WEBKIT_DOWNLOAD_ERROR;
}

void log_line(const std::string& text) { std::fprintf(stderr, "pivlo: %s\n", text.c_str()); }

}  // namespace

WebViewGtk::WebViewGtk(MainThread main, WebKitWebContext* context, const WindowSpec& spec,
                       const WindowCallbacks& callbacks)
    : main_(main),
      label_(spec.label),
      callbacks_(callbacks),
      devtools_(spec.devtools),
      app_name_(spec.app_name) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-received::ipc", G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(manager, "ipc");
  // window.ipc comes before every script of the window's own.
  add_top_frame_script(manager, std::string(embedded::ipc_object_js));
  for (const std::string& source : spec.user_scripts) add_top_frame_script(manager, source);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, spec.devtools);

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, "settings",
      settings, "is-ephemeral", static_cast<gboolean>(spec.ephemeral), nullptr));
  g_object_ref_sink(view_);
  g_object_unref(manager);
  g_object_unref(settings);
  g_object_set_data_full(G_OBJECT(view_), kWebViewLabelKey, g_strdup(label_.c_str()), g_free);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "destroy", G_CALLBACK(on_widget_destroyed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_ended), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors),
                   this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  network_monitor_ = g_object_ref(monitor);
  network_handler_ =
      g_signal_connect(monitor, "network-changed", G_CALLBACK(on_network_changed), this);
  // No page gets a second web view: pop-ups and target=_blank open nothing.
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  if (devtools_) {
    g_signal_connect(webkit_web_view_get_inspector(view_), "closed",
                     G_CALLBACK(on_inspector_closed), this);
  }
}

WebViewGtk::~WebViewGtk() {
  cancel_retry();
  g_signal_handler_disconnect(network_monitor_, network_handler_);
  g_object_unref(network_monitor_);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  if (devtools_) g_signal_handlers_disconnect_by_data(webkit_web_view_get_inspector(view_), this);
  g_object_unref(view_);
}

GtkWidget* WebViewGtk::widget() const { return GTK_WIDGET(view_); }

void WebViewGtk::execute_editing_command(const char* command) {
  if (alive_) webkit_web_view_execute_editing_command(view_, command);
}

int WebViewGtk::on_decide_policy(WebKitWebView*, void* decision_ptr, int type, void* data) {
  auto* self = static_cast<WebViewGtk*>(data);
  auto* decision = WEBKIT_POLICY_DECISION(decision_ptr);
  switch (static_cast<WebKitPolicyDecisionType>(type)) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      NavigationDecision verdict = NavigationDecision::Allow;
      if (self->callbacks_.on_navigation) {
        verdict = self->callbacks_.on_navigation(self->main_, *self, uri ? uri : "");
      }
      if (verdict == NavigationDecision::Cancel) {
        webkit_policy_decision_ignore(decision);
      } else {
        webkit_policy_decision_use(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;  // responses: WebKit's own rule
  }
}

void WebViewGtk::on_load_changed(WebKitWebView*, int event, void* data) {
  auto* self = static_cast<WebViewGtk*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->page_shown_ = true;
    self->on_page_committed();
  }
  // A failed load, and the offline page standing in for it, are not the page being loaded.
  if (event == WEBKIT_LOAD_FINISHED && self->callbacks_.on_load_finished && !self->failure_) {
    self->callbacks_.on_load_finished(self->main_, *self);
  }
}

void WebViewGtk::on_page_committed() {
  ++document_generation_;
  if (offline_load_pending_) {
    offline_load_pending_ = false;
    showing_offline_page_ = true;
    return;
  }
  // A page of the server's own came in: whatever failed before is over.
  showing_offline_page_ = false;
  failure_.reset();
  retry_attempt_ = 0;
  cancel_retry();
}

int WebViewGtk::on_load_failed(WebKitWebView*, int, const char* uri, void* error_ptr, void* data) {
  auto* self = static_cast<WebViewGtk*>(data);
  const auto* error = static_cast<const GError*>(error_ptr);
  if (is_not_a_load_failure(error) || uri == nullptr) return FALSE;
  // A TLS failure that is not about the certificate (a failed handshake) is no more retried
  // by itself than a refused certificate.
  const PageTrouble trouble =
      error->domain == G_TLS_ERROR ? PageTrouble::NotSecure : PageTrouble::Unreachable;
  self->show_offline_page(uri, trouble, error->message);
  self->schedule_retry();
  return TRUE;
}

// The certificate is never accepted here, whatever it is: no exception is made for its host and
// nothing tries again by itself; Retry on the offline page checks it anew.
int WebViewGtk::on_load_failed_with_tls_errors(WebKitWebView*, const char* uri, void*,
                                               unsigned errors, void* data) {
  auto* self = static_cast<WebViewGtk*>(data);
  if (uri == nullptr) return FALSE;
  self->show_offline_page(
      uri, PageTrouble::NotSecure,
      "the server's certificate was not accepted (TLS errors " + std::to_string(errors) + ")");
  return TRUE;
}

void WebViewGtk::on_web_process_terminated(WebKitWebView*, int reason, void* data) {
  auto* self = static_cast<WebViewGtk*>(data);
  // Calls of the dead page die with it; their answers must not reach the page that follows.
  ++self->document_generation_;
  self->offline_load_pending_ = false;
  self->showing_offline_page_ = false;
  if (!self->alive_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const bool out_of_memory = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
  const std::string why =
      out_of_memory ? "the web process ran out of memory" : "the web process ended unexpectedly";
  const char* current = webkit_web_view_get_uri(self->view_);
  const std::string uri = self->failure_ ? self->failure_->uri : current ? current : "";
  if (uri.empty()) return;
  if (self->crash_budget_.allow_reload(CrashBudget::Clock::now())) {
    log_line(why + "; reloading " + uri);
    // The back-forward list survives the process: reload starts a new one on the same entry
    // (the offline page's entry reloads the address it stands in for).
    webkit_web_view_reload(self->view_);
    return;
  }
  self->cancel_retry();
  self->show_offline_page(uri, out_of_memory ? PageTrouble::OutOfMemory : PageTrouble::Crashed,
                          why + " too often");
}

void WebViewGtk::on_network_changed(void*, int available, void* data) {
  auto* self = static_cast<WebViewGtk*>(data);
  if (available && self->failure_ && retries_by_itself(self->failure_->trouble)) self->retry_now();
}

void WebViewGtk::show_offline_page(const std::string& uri, PageTrouble trouble,
                                   const std::string& why) {
  log_line("cannot show " + uri + ": " + why + "; showing the offline page");
  const bool same_page_shown =
      showing_offline_page_ && failure_ && failure_->uri == uri && failure_->trouble == trouble;
  failure_ = Failure{uri, trouble};
  // A failed load leaves the document in place: the offline page already there stays.
  if (same_page_shown || !alive_) return;
  const std::string html = offline_page_html(app_name_, trouble);
  offline_load_pending_ = true;
  // The page takes the failed address as its own: the history keeps that address, and a
  // reload (its Retry button, or the window's) loads it again.
  webkit_web_view_load_alternate_html(view_, html.c_str(), uri.c_str(), uri.c_str());
}

void WebViewGtk::schedule_retry() {
  if (!failure_ || !retries_by_itself(failure_->trouble)) return;
  cancel_retry();
  const auto delay =
      std::chrono::duration_cast<std::chrono::milliseconds>(retry_delay(retry_attempt_));
  retry_source_ =
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                         reinterpret_cast<GSourceFunc>(&WebViewGtk::on_retry_due), this, nullptr);
}

int WebViewGtk::on_retry_due(void* data) {
  auto* self = static_cast<WebViewGtk*>(data);
  self->retry_source_ = 0;
  self->retry_now();
  return G_SOURCE_REMOVE;
}

void WebViewGtk::cancel_retry() {
  if (retry_source_ != 0) g_source_remove(retry_source_);
  retry_source_ = 0;
}

void WebViewGtk::retry_now() {
  if (!alive_ || !failure_ || !retries_by_itself(failure_->trouble)) return;
  cancel_retry();
  ++retry_attempt_;
  const std::string uri = failure_->uri;
  const char* current = webkit_web_view_get_uri(view_);
  if (showing_offline_page_ && current != nullptr && uri == current) {
    // The offline page's own entry: reloading it loads the failed address, path, query and
    // fragment alike, in its place in the history.
    webkit_web_view_reload(view_);
  } else {
    offline_load_pending_ = false;
    webkit_web_view_load_uri(view_, uri.c_str());
  }
}

// Only strings cross: window.ipc.postMessage is specified for text, and anything else a page
// hands to the raw handler is dropped.
void WebViewGtk::on_script_message(void*, void* result, void* data) {
  auto* self = static_cast<WebViewGtk*>(data);
  JSCValue* value =
      webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(result));
  if (!value || !jsc_value_is_string(value) || !self->callbacks_.on_script_message) return;
  gchar* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  self->callbacks_.on_script_message(self->main_, *self, std::move(message));
}

void WebViewGtk::on_widget_destroyed(GtkWidget*, void* data) {
  auto* self = static_cast<WebViewGtk*>(data);
  self->alive_ = false;
  self->cancel_retry();
}

void WebViewGtk::on_process_ended(WebKitWebView*, int, void* data) {
  static_cast<WebViewGtk*>(data)->page_shown_ = false;
}

bool WebViewGtk::takes_keys() const {
  return alive_ && page_shown_ && webkit_web_view_get_is_web_process_responsive(view_);
}

void WebViewGtk::reload() {
  if (alive_) webkit_web_view_reload(view_);
}

void WebViewGtk::zoom_in() {
  if (alive_) webkit_web_view_set_zoom_level(view_, next_zoom_step(zoom_level(), true));
}

void WebViewGtk::zoom_out() {
  if (alive_) webkit_web_view_set_zoom_level(view_, next_zoom_step(zoom_level(), false));
}

void WebViewGtk::zoom_to_actual_size() {
  if (alive_) webkit_web_view_set_zoom_level(view_, kActualSize);
}

double WebViewGtk::zoom_level() const {
  return alive_ ? webkit_web_view_get_zoom_level(view_) : kActualSize;
}

void WebViewGtk::on_inspector_closed(void*, void* data) {
  static_cast<WebViewGtk*>(data)->inspector_open_ = false;
}

void WebViewGtk::evaluate_script(MainThread, const std::string& script) {
  if (!alive_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebViewGtk::evaluate_script_for_result(
    MainThread main, const std::string& script,
    std::function<void(MainThread, std::expected<std::string, std::string>)> done) {
  if (!alive_) {
    done(main, std::unexpected(std::string("the web view is gone")));
    return;
  }
  auto* pending = new PendingResult{main, std::move(done)};
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, on_result, pending);
}

std::string WebViewGtk::current_uri(MainThread) const {
  const char* uri = alive_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

void WebViewGtk::load_uri(MainThread, const std::string& uri) {
  if (!alive_) return;
  // A load asked for now replaces an offline page still on its way in.
  offline_load_pending_ = false;
  webkit_web_view_load_uri(view_, uri.c_str());
}

PhysicalPosition WebViewGtk::position(MainThread) const {
  if (!alive_) return {};
  GtkWidget* widget = GTK_WIDGET(view_);
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  int x = 0;
  int y = 0;
  if (toplevel && toplevel != widget)
    gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
  const int scale = gtk_widget_get_scale_factor(widget);
  return {x * scale, y * scale};
}

PhysicalSize WebViewGtk::size(MainThread) const {
  if (!alive_) return {};
  GtkWidget* widget = GTK_WIDGET(view_);
  const int scale = gtk_widget_get_scale_factor(widget);
  return {gtk_widget_get_allocated_width(widget) * scale,
          gtk_widget_get_allocated_height(widget) * scale};
}

void WebViewGtk::toggle_inspector(MainThread) {
  if (!alive_ || !devtools_) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  if (inspector_open_) {
    webkit_web_inspector_close(inspector);
    inspector_open_ = false;
  } else {
    webkit_web_inspector_show(inspector);
    inspector_open_ = true;
  }
}

}  // namespace pivlo::platform::gtk
