// The loopback HTTP server of the test support (also behind pivlo-devserver).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "loopback_http_server.h"

namespace pivlo::loopback {
namespace {

std::string exchange(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "connect failed";
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) response.append(buffer, got);
  ::close(fd);
  return response;
}

TEST(LoopbackHttpServer, ServesPagesWithHeadersFallbackAndNotFound) {
  // Port 0 leaves the choice of a free port to the system; port() reads it back, hence the check
  // for a value above zero.
  auto started =
      LoopbackHttpServer::start(0, [](const HttpRequest& request) -> std::optional<HttpResponse> {
        // Every path but "/echo" gets std::nullopt, and the request for "/missing" below comes
        // back as a 404.
        if (request.path != "/echo") return std::nullopt;
        return HttpResponse{
            200, "text/plain", request.method + " " + request.target + " " + request.body, {}};
      });
  ASSERT_TRUE(started.has_value()) << started.error();
  auto& server = **started;
  EXPECT_GT(server.port(), 0);
  server.serve(
      "/csp", {200, "text/html", "<p>hi</p>", {{"Content-Security-Policy", "default-src 'self'"}}});

  // The request carries "?x=1" yet gets the page registered for "/csp", so a registered page is
  // matched on the path without its query.
  const std::string page = exchange(server.port(), "GET /csp?x=1 HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
  EXPECT_NE(page.find("Content-Security-Policy: default-src 'self'\r\n"), std::string::npos);
  // 9 is the byte length of "<p>hi</p>": 3 for "<p>", 2 for "hi", 4 for "</p>".
  EXPECT_NE(page.find("Content-Length: 9\r\n"), std::string::npos);
  EXPECT_TRUE(page.ends_with("\r\n\r\n<p>hi</p>"));

  // The handler was chosen by path ("/echo"), while the echoed target keeps the query ("/echo?q");
  // Content-Length 5 covers exactly "hello".
  const std::string echo =
      exchange(server.port(), "POST /echo?q HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello");
  EXPECT_TRUE(echo.ends_with("POST /echo?q hello")) << echo;

  EXPECT_EQ(exchange(server.port(), "GET /missing HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u);
  EXPECT_EQ(server.url("/a"), "http://127.0.0.1:" + std::to_string(server.port()) + "/a");
}

}  // namespace
}  // namespace pivlo::loopback
