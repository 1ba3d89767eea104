/*
 * Starts external programs for tests with posix_spawnp and the test's own environment.
 * capture_output collects the child's stdout through a pipe until the child ends. ChildProcess
 * instead leaves the program running and reaps it later. Both paths share c_argv, which builds the
 * null-terminated pointer array that spawning needs, and exit_status, which turns a wait status
 * into an exit code or -1. A ChildProcess owns its pid until exited or wait reaps it; pid_ then
 * becomes -1 and only the stored status is returned. program_available walks PATH itself so a test
 * can check for a tool before using it.
 */
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace pivlo::test_support {

namespace {

// The pointers borrow from argv's strings, so argv must outlive the result and stay unchanged;
// const_cast is only needed because spawn takes char* const[], and the final nullptr terminates
// the array.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

// A child ended by a signal has no exit code and reports -1, the same value ChildProcess holds
// before any status is known.
int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

std::expected<std::string, std::string> capture_output(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  // O_CLOEXEC keeps the child from inheriting both original pipe ends; the dup2 action below gives
  // it only a copy of the write end as stdout, which dup2 leaves open across exec.
  if (::pipe2(pipe_fds, O_CLOEXEC) < 0) return std::unexpected(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  auto args = c_argv(argv);
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (error != 0) {
    ::close(pipe_fds[0]);
    return std::unexpected(argv[0] + ": " + std::strerror(error));
  }
  // Reading to end-of-file only terminates because the parent's write end was closed above; EOF
  // comes once the child, and anything it passed stdout to, closes it.
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    // An interrupted read is retried; any other error ends the loop like EOF.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A signal death counts as failure too, since -1 is non-zero; the partial output is appended to
  // the error text.
  if (exit_status(status) != 0) {
    return std::unexpected(argv[0] + " exited with " + std::to_string(exit_status(status)) + ": " +
                           output);
  }
  return output;
}

// An unset PATH counts as not found; an empty PATH entry yields the bare relative name, which
// access checks against the current directory.
bool program_available(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::filesystem::path candidate =
        std::filesystem::path(std::string(rest.substr(0, colon))) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    // The last entry has no colon after it, so the loop stops after checking it.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

std::expected<ChildProcess, std::string> ChildProcess::start(const std::vector<std::string>& argv) {
  pid_t pid = -1;
  auto args = c_argv(argv);
  // With no file actions, the child writes to the test's own stdout and stderr.
  const int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (error != 0) return std::unexpected(argv[0] + ": " + std::strerror(error));
  return ChildProcess(pid);
}

// Leaving other with pid -1 means only the new object waits for the process.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), status_(other.status_) {
  other.pid_ = -1;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) wait();
}

// WNOHANG makes waitpid return 0 while the child runs; any result other than this pid leaves it
// unreaped and reports false.
bool ChildProcess::exited() {
  if (pid_ <= 0) return true;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    status_ = exit_status(status);
    pid_ = -1;
    return true;
  }
  return false;
}

// Later calls skip waiting and return the status stored by the first.
int ChildProcess::wait() {
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = exit_status(status);
    pid_ = -1;
  }
  return status_;
}

}  // namespace pivlo::test_support
