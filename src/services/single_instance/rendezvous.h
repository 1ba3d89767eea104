// The rendezvous of launches on one Unix socket: the start-up check that
// either hands this launch to the running instance or makes this process the
// running instance, and the listener that receives later launches.
//
// Only processes of our own user take part: a socket whose listener runs as
// another user is never handed our arguments, and the listener drops peers of
// other users. The socket file is created owner-only (0600).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "services/single_instance/handoff.h"

namespace pivlo::services::single_instance {

inline constexpr std::string_view kNotifyFailed =
    "single_instance failed to notify - launching normally: ";
inline constexpr std::string_view kListenFailed =
    "single_instance failed to listen to other processes - launching normally: ";
inline constexpr std::string_view kNotifiedFailed = "single_instance failed to be notified: ";

// A launch writes its message at once and closes. A connection that sends nothing, or far more
// than any command line, is dropped, so that a stuck or hostile peer cannot keep later launches
// from reaching the running instance.
inline constexpr std::chrono::milliseconds kHandoffReadTimeout{5000};
inline constexpr std::size_t kMaxHandoffBytes = 4 * 1024 * 1024;

// A bound, listening socket owned by this process.
class Listener {
 public:
  Listener(int fd, std::string path, dev_t device, ino_t inode);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Blocking accept loop: one connection at a time, in arrival order, until `stop`.
  // `log` receives the diagnostics of dropped connections. A peer gets `read_timeout` from its
  // connection to its end of file.
  void serve(const std::function<void(Handoff)>& on_handoff,
             const std::function<void(std::string_view)>& log,
             std::chrono::milliseconds read_timeout = kHandoffReadTimeout);

  // Any thread: removes the socket file, if the file at the path is still the socket this
  // listener bound (a later instance may have replaced it), then wakes `serve`, which accepts
  // nothing more.
  void stop();

  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
  dev_t device_;
  ino_t inode_;
  std::atomic<bool> stopping_{false};
};

struct HandedOff {};  // the message went to the running instance: exit with status 0
struct Unguarded {
  std::string diagnostic;  // one of the texts above followed by the reason
};
struct NotRunning {};  // nobody listens, and the launch did not want to become the instance
using CheckIn = std::variant<HandedOff, std::shared_ptr<Listener>, Unguarded, NotRunning>;

// What a launch does when no instance is running: become it, or leave (a launch that only
// asks the running instance to do something, such as quit).
enum class WhenAlone { Listen, Leave };

// The start-up check at `path` with this launch's handoff `message`.
CheckIn check_in(const std::string& path, std::string_view message,
                 WhenAlone when_alone = WhenAlone::Listen);

}  // namespace pivlo::services::single_instance
