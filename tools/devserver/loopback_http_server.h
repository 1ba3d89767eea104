// A small HTTP/1.1 server on 127.0.0.1 for development and tests: pages with fixed bodies and
// headers (a CSP header, say), or whatever a fallback handler answers. One request per
// connection; every connection is served on its own thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pivlo::loopback {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target without its query
  HeaderList headers;
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  HeaderList headers;  // extra headers
};

class LoopbackHttpServer {
 public:
  // Answers requests that no fixed page matches; nullopt gives 404.
  using Handler = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

  // Listens on 127.0.0.1:`port` (0: a free port) and serves on a thread of its own.
  static std::expected<std::unique_ptr<LoopbackHttpServer>, std::string> start(
      std::uint16_t port = 0, Handler fallback = {});
  // Stops listening and waits for open connections to end.
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Any thread. Serves `response` for requests whose path is exactly `path`.
  void serve(const std::string& path, HttpResponse response);
  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;

  struct Shared;

 private:
  LoopbackHttpServer() = default;
  std::uint16_t port_ = 0;
  std::shared_ptr<Shared> shared_;
};

}  // namespace pivlo::loopback
