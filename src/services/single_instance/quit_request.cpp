/*
 * Sends a quit message through check_in with WhenAlone::Leave, so this launch never becomes the
 * listener. It then polls the socket path until the running instance has removed its socket file,
 * and turns the outcome into the quit launch's exit status.
 */
#include "services/single_instance/quit_request.h"

#include <sys/stat.h>

#include <thread>
#include <variant>

#include "services/single_instance/rendezvous.h"

namespace pivlo::services::single_instance {
namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True once nothing, or another socket (a new instance's), is at `path`.
bool wait_until_released(const std::string& path, std::chrono::milliseconds wait) {
  // The file seen right after the handoff is the one to watch; if none is there, the path is
  // already released.
  struct stat handed_to {};
  if (::lstat(path.c_str(), &handed_to) != 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    struct stat now {};
    // The path is checked every 20 ms; a missing file, or one with a different device and inode (a
    // new instance's socket), both count as released.
    if (::lstat(path.c_str(), &now) != 0 || !same_file(now, handed_to)) return true;
  }
  return false;
}

}  // namespace

int request_quit(const std::string& path, std::string_view message,
                 const std::function<void(std::string_view)>& log, std::chrono::milliseconds wait) {
  CheckIn outcome = check_in(path, message, WhenAlone::Leave);
  if (std::holds_alternative<NotRunning>(outcome)) return 0;
  if (auto* unguarded = std::get_if<Unguarded>(&outcome)) {
    // The reason, without the start-up check's "launching normally": this launch does not.
    std::string_view reason = unguarded->diagnostic;
    if (reason.starts_with(kNotifyFailed)) reason.remove_prefix(kNotifyFailed.size());
    log(std::string(kQuitFailed) + std::string(reason));
    return 1;
  }
  if (!wait_until_released(path, wait)) {
    log(std::string(kQuitFailed) + "it did not quit within " + std::to_string(wait.count()) +
        " ms");
    return 1;
  }
  return 0;
}

}  // namespace pivlo::services::single_instance
