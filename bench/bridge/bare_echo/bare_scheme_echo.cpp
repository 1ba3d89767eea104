// The least a custom-scheme round trip costs in WebKitGTK: a page fetches POSTs on the scheme
// "echo" with the same kind of headers as the bridge's transport, and the handler sends the body
// back with CORS headers. Prints p50/p99 of the page-measured round trip.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

// Substituted for COUNT in the page. The page times COUNT / 10 batches, so 2000 gives 200 batches
// of ten.
constexpr int kCalls = 2000;

// A null stream gives empty bytes. Otherwise the stream is read in 64 KiB chunks until a read
// returns 0 at the end or a negative value on an error, and the caller owns the returned bytes.
GBytes* read_all(GInputStream* stream) {
  if (stream == nullptr) return g_bytes_new(nullptr, 0);
  GByteArray* buffer = g_byte_array_new();
  guint8 chunk[65536];
  gssize n;
  while ((n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr)) > 0)
    g_byte_array_append(buffer, chunk, static_cast<guint>(n));
  return g_byte_array_free_to_bytes(buffer);
}

// A preflight (OPTIONS) gets an empty body plus Allow-Headers, so the page's custom request
// headers pass. Any other method gets its own body back. Expose-Headers lets the page's script
// read X-Response. After the request is finished, the function drops its own references to the
// response, stream and body.
void on_echo(WebKitURISchemeRequest* request, gpointer) {
  const bool options =
      g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "OPTIONS") == 0;
  GBytes* body = options ? g_bytes_new(nullptr, 0)
                         : read_all(webkit_uri_scheme_request_get_http_body(request));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "X-Response");
  soup_message_headers_append(headers, "X-Response", "ok");
  if (options) soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// The page posts one summary string. It is printed, and leaving the main loop lets main return.
void on_done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  std::printf("bare WebKitGTK scheme echo: %s\n", text);
  g_free(text);
  gtk_main_quit();
}

// Ten untimed calls warm up first. at(q) picks index floor(q × batches) from the sorted batch
// means, clamped to the last one: with 200 batches, p50 is index 100 and p99 is index 198.
// Throughput counts both directions, so a 16 MiB echo counts as 32 MiB.
const char* kPage = R"(<!doctype html><script>
(async () => {
  // The page's clock ticks in whole milliseconds, so calls are timed in batches of ten.
  const headers = { 'Content-Type': 'application/json', 'X-Callback': '1', 'X-Error': '2', 'X-Key': 'k' };
  const call = async () => {
    const r = await fetch('echo://localhost/ping', { method: 'POST', body: '{}', headers });
    await r.arrayBuffer();
  };
  for (let i = 0; i < 10; i++) await call();
  const batches = [];
  const all = performance.now();
  for (let b = 0; b < COUNT / 10; b++) {
    const start = performance.now();
    for (let i = 0; i < 10; i++) await call();
    batches.push((performance.now() - start) / 10);
  }
  const mean = (performance.now() - all) / COUNT;
  batches.sort((a, b) => a - b);
  const at = (q) => batches[Math.min(batches.length - 1, Math.floor(q * batches.length))].toFixed(2);
  // 16 MiB of bytes there and back in one call: the floor for the bridge's raw payloads.
  const big = new Uint8Array(16 * 1024 * 1024);
  for (let i = 0; i < big.length; i += 4096) big[i] = i & 255;
  const bigStart = performance.now();
  const echoed = await (await fetch('echo://localhost/bytes', { method: 'POST', body: big,
      headers: { 'Content-Type': 'application/octet-stream' } })).arrayBuffer();
  const bigMs = performance.now() - bigStart;
  const mib = (2 * echoed.byteLength) / (1024 * 1024);
  window.webkit.messageHandlers.done.postMessage(
    `mean ${mean.toFixed(3)} ms; per-call p50 ${at(0.5)} ms, p99 ${at(0.99)} ms (batches of 10, ${COUNT} calls); ` +
    `16 MiB there and back: ${bigMs.toFixed(1)} ms (${(mib / (bigMs / 1000)).toFixed(1)} MiB/s over both directions, ${echoed.byteLength} bytes)`);
})();
</script>)";

}  // namespace

// Without a display, GTK cannot start and the run ends with status 1.
int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "echo", on_echo, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      webkit_web_context_get_security_manager(context), "echo");
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // The handler is both connected with the detail "done" and registered under that name; the
  // registration is what makes window.webkit.messageHandlers.done exist for the page.
  g_signal_connect(manager, "script-message-received::done", G_CALLBACK(on_done), nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "done");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", manager, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  // Every COUNT is replaced. Searching again from the start is enough because the digits put in
  // never contain COUNT.
  std::string page = kPage;
  for (auto at = page.find("COUNT"); at != std::string::npos; at = page.find("COUNT"))
    page.replace(at, 5, std::to_string(kCalls));
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://127.0.0.1/");
  // Blocks until on_done leaves the loop.
  gtk_main();
  return 0;
}
