// The floors of the bridge's figures: what the bare WebKitGTK engine costs for each kind of round
// trip, with nothing of the shell around it. The page (floors.js) calls
//  - the scheme "echo", answered with the request's body and content type and the same kind of
//    headers as the bridge's answers;
//  - the script message handler "reply", answered through the engine's reply;
//  - the script message handler "evaluate", answered by evaluating a script that hands the
//    posted text back to the page.
// Prints one "figure <name> <milliseconds>" line per figure. Usage: bare_engine_floors [--smoke]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pivlo::embedded {
extern const std::string_view bench_timing_js;
extern const std::string_view bench_floors_js;
}  // namespace pivlo::embedded

namespace {

int g_status = 1;

GBytes* read_all(GInputStream* stream) {
  if (stream == nullptr) return g_bytes_new(nullptr, 0);
  GByteArray* buffer = g_byte_array_new();
  constexpr gsize kChunk = 1 << 20;
  static std::unique_ptr<guint8[]> chunk(new guint8[kChunk]);
  gssize n;
  while ((n = g_input_stream_read(stream, chunk.get(), kChunk, nullptr, nullptr)) > 0)
    g_byte_array_append(buffer, chunk.get(), static_cast<guint>(n));
  return g_byte_array_free_to_bytes(buffer);
}

void on_echo(WebKitURISchemeRequest* request, gpointer) {
  const bool options =
      g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "OPTIONS") == 0;
  GBytes* body = g_bytes_new(nullptr, 0);
  const char* type = "application/octet-stream";
  if (!options) {
    g_bytes_unref(body);
    GInputStream* input = webkit_uri_scheme_request_get_http_body(request);
    body = read_all(input);
    if (input) g_object_unref(input);
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    if (const char* given = in ? soup_message_headers_get_one(in, "Content-Type") : nullptr)
      type = given;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (options) {
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  } else {
    soup_message_headers_append(headers, "Shell-Response", "ok");
    soup_message_headers_append(headers, "Content-Type", type);
  }
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Shell-Response");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void on_evaluate(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::string script = "window.__pivloFloorAnswer(";
  script.append(text);
  script.append(")");
  g_free(text);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

gboolean on_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                  gpointer) {
  char* text = jsc_value_to_string(value);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
  g_free(text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void on_done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const auto figures = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!figures.is_object() || figures.contains("error")) {
    std::fprintf(stderr, "bare engine floors failed: %s\n", figures.dump().c_str());
  } else {
    for (const auto& [name, value] : figures.items())
      std::printf("figure %s %.4f\n", name.c_str(), value.get<double>());
    g_status = 0;
  }
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  // Made as the application makes its own: a plain context, website data kept in memory.
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "echo", on_echo, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "echo");
  webkit_security_manager_register_uri_scheme_as_secure(security, "echo");

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              manager, "is-ephemeral", TRUE, nullptr));
  g_signal_connect(manager, "script-message-received::done", G_CALLBACK(on_done), nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "done");
  g_signal_connect(manager, "script-message-received::evaluate", G_CALLBACK(on_evaluate), view);
  webkit_user_content_manager_register_script_message_handler(manager, "evaluate");
  g_signal_connect(manager, "script-message-with-reply-received::reply", G_CALLBACK(on_reply),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "reply", nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  const nlohmann::json config = {
      {"calls", smoke ? 40 : 2000}, {"bigCalls", smoke ? 2 : 16}, {"hugeRounds", smoke ? 1 : 3}};
  std::string page =
      "<!doctype html><meta charset=\"utf-8\"><script>\nwindow.__pivloBenchConfig = " +
      config.dump() + ";\n" + std::string(pivlo::embedded::bench_timing_js) + "\n" +
      std::string(pivlo::embedded::bench_floors_js) + "\n</script>";
  // The same kind of origin as the application's page: http on the loopback address.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://127.0.0.1/");
  gtk_main();
  return g_status;
}
