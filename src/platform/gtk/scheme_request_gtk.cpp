#include "platform/gtk/scheme_request_gtk.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>

namespace pivlo::platform::gtk {

namespace {

std::string or_empty(const char* text) { return text ? text : ""; }

}  // namespace

// The engine's body stream cannot tell its length, so it is read in large chunks; each byte is
// copied once into the body (plus the vector's geometric growth), never zero-filled first.
std::expected<Bytes, std::string> read_body(GInputStream* stream) {
  Bytes out;
  if (!stream) return out;
  // The engine hands the body over in memory, where its length is known: reserving it saves the
  // vector's regrowths, which for a 16 MiB body copied and faulted in twice its size again.
  if (G_IS_SEEKABLE(stream) && g_seekable_can_seek(G_SEEKABLE(stream))) {
    GSeekable* seekable = G_SEEKABLE(stream);
    const goffset at = g_seekable_tell(seekable);
    if (g_seekable_seek(seekable, 0, G_SEEK_END, nullptr, nullptr)) {
      const goffset end = g_seekable_tell(seekable);
      if (g_seekable_seek(seekable, at, G_SEEK_SET, nullptr, nullptr) && end > at)
        out.reserve(static_cast<std::size_t>(end - at));
    }
  }
  constexpr gsize kChunk = 1 << 20;
  // One buffer per reading thread (the main thread), made once: a fresh zeroed megabyte per
  // request would cost more than a small call's whole round trip.
  static thread_local std::unique_ptr<std::uint8_t[]> chunk;
  if (!chunk) chunk = std::make_unique<std::uint8_t[]>(kChunk);
  for (;;) {
    GError* error = nullptr;
    const gssize got = g_input_stream_read(stream, chunk.get(), kChunk, nullptr, &error);
    if (got == 0) return out;
    if (got < 0) {
      // What was read so far is not the body the page sent.
      std::string message = error ? error->message : "read failed";
      g_clear_error(&error);
      return std::unexpected("failed to read the request body: " + message);
    }
    out.insert(out.end(), chunk.get(), chunk.get() + got);
  }
}

namespace {

Headers read_headers(SoupMessageHeaders* headers) {
  Headers out;
  if (!headers) return out;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) out.emplace_back(name, value);
  return out;
}

void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  auto* body = new Bytes(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, body);
  const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  // Once headers are set WebKit takes the content type from them only.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(request);
}

void fail(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "request was not answered");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
  g_object_unref(request);
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace

SchemeRequestGtk::SchemeRequestGtk(WebKitURISchemeRequest* request,
                                   std::shared_ptr<MainQueue> main_queue)
    : main_queue_(std::move(main_queue)),
      request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {
  method_ = or_empty(webkit_uri_scheme_request_get_http_method(request));
  if (method_.empty()) method_ = "GET";
  uri_ = or_empty(webkit_uri_scheme_request_get_uri(request));
  path_ = or_empty(webkit_uri_scheme_request_get_path(request));
  headers_ = read_headers(webkit_uri_scheme_request_get_http_headers(request));
  if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
    std::expected<Bytes, std::string> body = read_body(stream);
    g_object_unref(stream);
    if (body) {
      body_ = std::move(*body);
    } else {
      body_error_ = std::move(body.error());
    }
  }
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    webview_label_ =
        or_empty(static_cast<const char*>(g_object_get_data(G_OBJECT(view), kWebViewLabelKey)));
  }
}

SchemeRequestGtk::~SchemeRequestGtk() {
  WebKitURISchemeRequest* request = take();
  if (!request) return;
  if (on_main_thread()) {
    fail(request);
  } else {
    main_queue_->post([request] { fail(request); });
  }
}

WebKitURISchemeRequest* SchemeRequestGtk::take() { return request_.exchange(nullptr); }

void SchemeRequestGtk::respond(SchemeResponse response) {
  WebKitURISchemeRequest* request = take();
  if (!request) return;  // answered already
  if (on_main_thread()) {
    finish(request, std::move(response));
  } else {
    main_queue_->post([request, response = std::move(response)]() mutable {
      finish(request, std::move(response));
    });
  }
}

}  // namespace pivlo::platform::gtk
