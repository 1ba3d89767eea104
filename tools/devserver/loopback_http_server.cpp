/*
 * Serves HTTP/1.1 on the IPv4 loopback address, one request per connection. start() binds and
 * listens, then an acceptor thread polls the listening socket together with a wake pipe and passes
 * each accepted socket to a detached thread. That thread reads one request and answers from the
 * fixed page map, then the fallback handler, then a 404, before closing. Shared is held through
 * shared_ptr by the server, the acceptor and every connection thread. The destructor sets
 * stopping, shuts down open sockets, wakes and joins the acceptor, and then waits until every
 * connection has removed itself.
 */
#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace pivlo::loopback {

namespace {

// The buffer is checked before each recv, so a header with no blank line is dropped after just
// over 64 KiB.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// Set as SO_RCVTIMEO on each connection, so recv from a silent peer fails after 10 s and frees its
// thread.
constexpr int kReceiveTimeoutSeconds = 10;

// Unknown codes get a generic reason phrase; the number itself is still sent.
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Lowercases ASCII only, without locale, so header names compare case-insensitively.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

std::string trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

// MSG_NOSIGNAL makes a write to a closed peer fail instead of raising SIGPIPE; partial sends
// continue from where they stopped.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads one request; nullopt when the peer sent nothing usable.
std::optional<HttpRequest> read_request(int fd) {
  std::string buffer;
  std::size_t header_end = std::string::npos;
  char chunk[16384];
  while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeaderBytes) return std::nullopt;
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  HttpRequest request;
  std::string_view head(buffer.data(), header_end);
  const std::size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  // "GET /a?b=1 HTTP/1.1" gives method GET, target /a?b=1 and path /a; the text after the second
  // space is not read.
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return std::nullopt;
  request.method = std::string(line.substr(0, sp1));
  request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  request.path = request.target.substr(0, request.target.find('?'));
  std::size_t content_length = 0;
  if (line_end != std::string_view::npos) {
    std::string_view rest = head.substr(line_end + 2);
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      std::string_view header = rest.substr(0, end);
      // Header lines without a colon are skipped.
      if (const std::size_t colon = header.find(':'); colon != std::string_view::npos) {
        std::string name = trim(header.substr(0, colon));
        std::string value = trim(header.substr(colon + 1));
        if (lower(name) == "content-length") {
          const auto parsed =
              std::from_chars(value.data(), value.data() + value.size(), content_length);
          // A Content-Length that does not start with a digit drops the request; if the header
          // appears twice, the later value wins.
          if (parsed.ec != std::errc()) return std::nullopt;
        }
        request.headers.emplace_back(std::move(name), std::move(value));
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 2);
    }
  }
  // Bytes already received after the blank line start the body.
  request.body = buffer.substr(header_end + 4);
  while (request.body.size() < content_length) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    request.body.append(chunk, static_cast<std::size_t>(got));
  }
  // Cuts off any bytes past Content-Length that arrived in the same recv.
  request.body.resize(content_length);
  return request;
}

std::string render(const HttpResponse& response, bool with_body) {
  // Content-Length is the body size even when a HEAD response omits the body, so HEAD reports the
  // length a GET would.
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) +
                    "\r\nContent-Type: " + response.content_type +
                    "\r\nContent-Length: " + std::to_string(response.body.size()) +
                    "\r\nConnection: close\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  if (with_body) out += response.body;
  return out;
}

}  // namespace

struct LoopbackHttpServer::Shared {
  // Set in start() and never changed while threads run, so they are read without the mutex.
  int listen_fd = -1;
  int wake_read = -1;
  int wake_write = -1;
  Handler fallback;
  std::thread acceptor;

  std::mutex mutex;  // guards everything below
  // Notified each time a connection thread closes its socket; the destructor waits on it.
  std::condition_variable idle;
  std::map<std::string, HttpResponse> pages;
  std::set<int> open_connections;
  bool stopping = false;

  // self is copied into each connection thread, so Shared outlives the server object until the
  // last thread ends.
  void accept_loop(const std::shared_ptr<Shared>& self);
  void serve_connection(int fd);
};

void LoopbackHttpServer::Shared::accept_loop(const std::shared_ptr<Shared>& self) {
  for (;;) {
    // Blocks with no timeout; any event on the wake pipe ends the loop before anything more is
    // accepted.
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_read, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval timeout{kReceiveTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    {
      std::lock_guard lock(mutex);
      // Checked under the mutex, so a socket accepted after the destructor's shutdown pass is
      // closed here and never added to the set.
      if (stopping) {
        ::close(fd);
        return;
      }
      open_connections.insert(fd);
    }
    std::thread([self, fd] { self->serve_connection(fd); }).detach();
  }
}

void LoopbackHttpServer::Shared::serve_connection(int fd) {
  // A request that could not be read gets no response, only the close.
  if (std::optional<HttpRequest> request = read_request(fd)) {
    std::optional<HttpResponse> response;
    {
      std::lock_guard lock(mutex);
      // The page is copied under the lock so serve() can replace it meanwhile; the fallback runs
      // without the lock.
      if (auto page = pages.find(request->path); page != pages.end()) response = page->second;
    }
    if (!response && fallback) response = fallback(*request);
    if (!response) response = HttpResponse{404, "text/plain; charset=utf-8", "not found\n", {}};
    send_all(fd, render(*response, request->method != "HEAD"));
  }
  ::shutdown(fd, SHUT_WR);
  // Erase and close run under the mutex, so the destructor's shutdown pass never reaches a
  // descriptor number that was already closed and reused.
  std::lock_guard lock(mutex);
  open_connections.erase(fd);
  ::close(fd);
  idle.notify_all();
}

std::expected<std::unique_ptr<LoopbackHttpServer>, std::string> LoopbackHttpServer::start(
    std::uint16_t port, Handler fallback) {
  auto shared = std::make_shared<Shared>();
  shared->fallback = std::move(fallback);
  shared->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (shared->listen_fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  const int yes = 1;
  ::setsockopt(shared->listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // Formats errno before close() can change it, and releases the listening socket on every failure
  // path.
  auto fail = [&](const char* what) {
    std::string message = std::string(what) + ": " + std::strerror(errno);
    ::close(shared->listen_fd);
    return std::unexpected(std::move(message));
  };
  if (::bind(shared->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    return fail("bind");
  }
  if (::listen(shared->listen_fd, 64) < 0) return fail("listen");
  socklen_t length = sizeof address;
  // With port 0 the kernel picks the port; getsockname reads it back, so port() and url() report
  // the real one.
  if (::getsockname(shared->listen_fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
    return fail("getsockname");
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) < 0) return fail("pipe");
  shared->wake_read = pipe_fds[0];
  shared->wake_write = pipe_fds[1];

  std::unique_ptr<LoopbackHttpServer> server(new LoopbackHttpServer());
  server->port_ = ntohs(address.sin_port);
  server->shared_ = shared;
  // The acceptor starts only after every descriptor is set, so it never polls -1.
  shared->acceptor = std::thread([shared] { shared->accept_loop(shared); });
  return server;
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    // Shutting the sockets down wakes threads blocked in recv or send, so they end without waiting
    // for the timeout.
    for (int fd : shared_->open_connections) ::shutdown(fd, SHUT_RDWR);
  }
  const char byte = 0;
  // One byte on the pipe makes the acceptor's poll return.
  [[maybe_unused]] ssize_t written = ::write(shared_->wake_write, &byte, 1);
  // After the join no connection can be added, so the set only shrinks while the destructor waits.
  shared_->acceptor.join();
  ::close(shared_->listen_fd);
  ::close(shared_->wake_read);
  ::close(shared_->wake_write);
  std::unique_lock lock(shared_->mutex);
  shared_->idle.wait(lock, [&] { return shared_->open_connections.empty(); });
}

void LoopbackHttpServer::serve(const std::string& path, HttpResponse response) {
  std::lock_guard lock(shared_->mutex);
  // Replaces any page already at this path; the next lookup sees it.
  shared_->pages[path] = std::move(response);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace pivlo::loopback
