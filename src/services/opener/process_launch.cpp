#include "services/opener/process_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

extern char** environ;

namespace pivlo::services {
namespace {

// Starts `argv` with posix_spawn rather than fork: this process has many threads, and the C
// library's spawn runs nothing of ours between the clone and the exec. A failed exec comes back
// as the error. The program gets standard input, output and error on /dev/null, no other
// descriptor of ours (sockets, the bus, files), an empty signal mask and every signal at its
// default (we ignore SIGPIPE; a launcher must not inherit that).
std::expected<pid_t, int> spawn(const std::vector<std::string>& argv, bool new_session) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int error = ::posix_spawn_file_actions_init(&actions)) return std::unexpected(error);
  posix_spawnattr_t attributes;
  if (int error = ::posix_spawnattr_init(&attributes)) {
    ::posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(error);
  }
  int error = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!error)
    error = ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (!error)
    error = ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!error) error = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  sigset_t none;
  sigset_t all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  if (!error) error = ::posix_spawnattr_setsigmask(&attributes, &none);
  if (!error) error = ::posix_spawnattr_setsigdefault(&attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (new_session) flags |= POSIX_SPAWN_SETSID;
  if (!error) error = ::posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = -1;
  if (!error)
    error = ::posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error) return std::unexpected(error);
  return pid;
}

std::expected<int, int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  return status;
}

}  // namespace

std::string ExitStatus::describe() const {
  return (exited ? "exit status: " : "signal: ") + std::to_string(code);
}

std::string io_error_text(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

std::string render_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line.push_back(' ');
    line += nlohmann::json(arg).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return line;
}

std::expected<void, std::string> start_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected(io_error_text(EINVAL));
  auto pid = spawn(argv, /*new_session=*/true);
  if (!pid) return std::unexpected(io_error_text(pid.error()));
  // The program is our child until it ends; a thread of its own collects its status then, so
  // that it never lingers as a zombie. Without a thread it is collected only when we exit.
  try {
    std::thread([child = *pid] { (void)wait_for(child); }).detach();
  } catch (const std::system_error&) {
  }
  return {};
}

std::expected<ExitStatus, std::string> run_and_wait(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected(io_error_text(EINVAL));
  auto child = spawn(argv, /*new_session=*/false);
  if (!child) return std::unexpected(io_error_text(child.error()));
  auto status = wait_for(*child);
  if (!status) return std::unexpected(io_error_text(status.error()));
  if (WIFSIGNALED(*status)) return ExitStatus{false, WTERMSIG(*status)};
  return ExitStatus{true, WEXITSTATUS(*status)};
}

}  // namespace pivlo::services
