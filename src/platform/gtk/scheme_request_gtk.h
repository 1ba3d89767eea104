// One request of a custom URL scheme, read whole from WebKit and answered once from any thread.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/main_queue.h"
#include "platform/types.h"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _GInputStream GInputStream;

namespace pivlo::platform::gtk {

class SchemeRequestGtk final : public SchemeRequest {
 public:
  // Main thread. Reads method, address, headers and the whole body.
  SchemeRequestGtk(WebKitURISchemeRequest* request, std::shared_ptr<MainQueue> main_queue);
  // An unanswered request is failed, so that the page's fetch does not hang.
  ~SchemeRequestGtk() override;

  const std::string& method() const override { return method_; }
  const std::string& uri() const override { return uri_; }
  const std::string& path() const override { return path_; }
  const Headers& headers() const override { return headers_; }
  const Bytes& body() const override { return body_; }
  Bytes take_body() override { return std::move(body_); }
  std::optional<std::string> body_error() const override { return body_error_; }
  const std::string& webview_label() const override { return webview_label_; }
  void respond(SchemeResponse response) override;

 private:
  // Takes the request over (its reference) when this is the first answer.
  WebKitURISchemeRequest* take();

  std::shared_ptr<MainQueue> main_queue_;
  std::atomic<WebKitURISchemeRequest*> request_;
  std::string method_;
  std::string uri_;
  std::string path_;
  Headers headers_;
  Bytes body_;
  std::optional<std::string> body_error_;
  std::string webview_label_;
};

// Reads a request body to its end. A stream that fails part-way is an error, never a
// shorter body.
std::expected<Bytes, std::string> read_body(GInputStream* stream);

// Key under which a WebKitWebView carries its label (a C string), so requests can name their
// view even after the view's C++ side is gone.
inline constexpr const char* kWebViewLabelKey = "pivlo-webview-label";

}  // namespace pivlo::platform::gtk
