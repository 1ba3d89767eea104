#include "services/single_instance/rendezvous.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <expected>
#include <optional>
#include <thread>
#include <utility>

namespace pivlo::services::single_instance {
namespace {

std::string error_text(int error) { return std::strerror(error); }

constexpr std::string_view kSymbolicLink = "the socket path is a symbolic link";

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::optional<sockaddr_un> address_of(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// The user id of the process at the other end of a connected socket.
std::optional<uid_t> peer_uid(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  return credentials.uid;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a listener that went away must not kill us with SIGPIPE.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// How long a launch waits for the running instance to take its message. An instance that is
// still starting takes it once ready; past this the launch counts it as handed over (the
// message waits in the socket's queue of a live instance).
constexpr std::chrono::milliseconds kTakeTimeout{3000};

// After the whole message is sent: whether the instance read it and closed its end (end of
// file), or went away with the connection still waiting in its queue, unread (reset). An
// instance that is quitting stops accepting after removing its socket file; a launch that
// connected just before that would otherwise be lost.
bool dropped_unread(int fd, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    if (n == 0) return false;
    if (n > 0) continue;  // the instance says nothing; ignore whatever it sent
    if (errno == EINTR) continue;
    return errno == ECONNRESET || errno == EPIPE;
  }
}

// The peer's whole message, or why there is none: the peer's deadline passed or its message
// is over the size cap.
std::expected<std::string, std::string> read_to_end(int fd, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  std::string bytes;
  char buffer[16384];
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    const int polled = left > 0 ? ::poll(&ready, 1, static_cast<int>(left)) : 0;
    if (polled < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_text(errno));
    }
    if (polled == 0) {
      return std::unexpected("no complete message within " + std::to_string(timeout.count()) +
                             " ms");
    }
    ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_text(errno));
    }
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxHandoffBytes)
      return std::unexpected("message longer than " + std::to_string(kMaxHandoffBytes) + " bytes");
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

Unguarded notify_failure(std::string_view reason) {
  return Unguarded{std::string(kNotifyFailed) + std::string(reason)};
}

CheckIn become_listener(const std::string& path, const sockaddr_un& address) {
  auto listen_failure = [](int error) {
    return Unguarded{std::string(kListenFailed) + error_text(error)};
  };
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return listen_failure(errno);
  // The socket file takes its mode from the socket at bind time, so the file never exists
  // with wider access; no process-wide umask change is needed.
  ::fchmod(fd.get(), S_IRUSR | S_IWUSR);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return listen_failure(errno);
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    int error = errno;
    return listen_failure(error);
  }
  if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
    int error = errno;
    ::unlink(path.c_str());
    return listen_failure(error);
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) {
    int error = errno;
    ::unlink(path.c_str());
    return listen_failure(error);
  }
  return std::make_shared<Listener>(fd.release(), path, st.st_dev, st.st_ino);
}

}  // namespace

namespace {

// One attempt; `dropped` says that an instance took the connection but quit without reading it.
CheckIn check_in_once(const std::string& path, std::string_view message, WhenAlone when_alone,
                      bool& dropped) {
  dropped = false;
  auto address = address_of(path);
  if (!address) return notify_failure(error_text(ENAMETOOLONG));

  // connect() follows symbolic links: a link planted at the path could lead our arguments to
  // any socket the link's owner chose. A link seen now is not even connected to (the socket
  // behind it would take the connection as a launch); the check after connecting closes the
  // window in which one could be planted in between.
  struct stat before {};
  if (::lstat(path.c_str(), &before) == 0 && S_ISLNK(before.st_mode))
    return notify_failure(kSymbolicLink);

  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return notify_failure(error_text(errno));

  int connected;
  do {
    connected = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  } while (connected != 0 && errno == EINTR);

  if (connected == 0) {
    // Our arguments go only to an instance of our own user.
    auto uid = peer_uid(fd.get());
    if (!uid) return notify_failure(error_text(errno));
    if (*uid != ::geteuid()) {
      return notify_failure("the listening process belongs to another user (uid " +
                            std::to_string(*uid) + ")");
    }
    // Only the socket file itself, ours, is the rendezvous.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return notify_failure(error_text(errno));
    if (S_ISLNK(st.st_mode)) return notify_failure(kSymbolicLink);
    if (!S_ISSOCK(st.st_mode)) return notify_failure(error_text(ENOTSOCK));
    if (st.st_uid != ::geteuid()) {
      return notify_failure("the socket file belongs to another user (uid " +
                            std::to_string(st.st_uid) + ")");
    }
    const bool sent = send_all(fd.get(), message);
    ::shutdown(fd.get(), SHUT_WR);
    dropped =
        sent ? dropped_unread(fd.get(), kTakeTimeout) : (errno == EPIPE || errno == ECONNRESET);
    return HandedOff{};
  }

  const int error = errno;
  if (error != ENOENT && error != ECONNREFUSED) return notify_failure(error_text(error));

  // Linux refuses a connection to any non-socket file too; only a stale socket of our own
  // user is ours to replace.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return notify_failure(error_text(ENOTSOCK));
    if (st.st_uid != ::geteuid()) {
      return notify_failure("the socket file belongs to another user (uid " +
                            std::to_string(st.st_uid) + ")");
    }
  }
  if (when_alone == WhenAlone::Leave) return NotRunning{};
  ::unlink(path.c_str());
  return become_listener(path, *address);
}

}  // namespace

CheckIn check_in(const std::string& path, std::string_view message, WhenAlone when_alone) {
  // A launch dropped by an instance on its way out tries again: it then finds the next running
  // instance, or none and becomes it.
  constexpr int kAttempts = 3;
  bool dropped = false;
  CheckIn outcome;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    outcome = check_in_once(path, message, when_alone, dropped);
    if (!dropped) break;
  }
  return outcome;
}

Listener::Listener(int fd, std::string path, dev_t device, ino_t inode)
    : fd_(fd), path_(std::move(path)), device_(device), inode_(inode) {}

Listener::~Listener() { ::close(fd_); }

void Listener::serve(const std::function<void(Handoff)>& on_handoff,
                     const std::function<void(std::string_view)>& log,
                     std::chrono::milliseconds read_timeout) {
  auto drop = [&](const std::string& reason) { log(std::string(kNotifiedFailed) + reason); };
  while (!stopping_.load()) {
    Fd connection(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0) {
      const int error = errno;
      if (stopping_.load()) return;
      if (error == EINTR || error == ECONNABORTED) continue;
      drop(error_text(error));
      // A socket that cannot accept any more would spin here.
      if (error == EBADF || error == EINVAL || error == ENOTSOCK) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    auto uid = peer_uid(connection.get());
    if (!uid || *uid != ::geteuid()) {
      drop(uid ? "connection from another user (uid " + std::to_string(*uid) + ") refused"
               : error_text(errno));
      continue;
    }
    auto bytes = read_to_end(connection.get(), read_timeout);
    if (!bytes) {
      drop(bytes.error());
      continue;
    }
    auto handoff = decode_handoff(*bytes);
    if (!handoff) {
      drop(handoff.error());
      continue;
    }
    on_handoff(std::move(*handoff));
  }
}

void Listener::stop() {
  if (stopping_.exchange(true)) return;
  // The file goes first, while this socket still listens: a launch that comes meanwhile
  // connects to us instead of taking the path over, so the file checked is the file removed,
  // never a newer instance's socket. From the removal on, a launch finds no file and becomes
  // the running instance itself.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
  // Wakes a blocked accept (it fails with EINVAL) without closing the descriptor under it.
  ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace pivlo::services::single_instance
