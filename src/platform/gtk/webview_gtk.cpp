#include "platform/gtk/webview_gtk.h"

#include <webkit2/webkit2.h>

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

}  // namespace

WebViewGtk::WebViewGtk(MainThread main, WebKitWebContext* context, const WindowSpec& spec,
                       const WindowCallbacks& callbacks)
    : main_(main), label_(spec.label), callbacks_(callbacks), devtools_(spec.devtools) {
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
  if (event == WEBKIT_LOAD_COMMITTED) self->page_shown_ = true;
  if (event == WEBKIT_LOAD_FINISHED && self->callbacks_.on_load_finished) {
    self->callbacks_.on_load_finished(self->main_, *self);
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
  static_cast<WebViewGtk*>(data)->alive_ = false;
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
  if (alive_) webkit_web_view_load_uri(view_, uri.c_str());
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
