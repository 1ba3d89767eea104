#include "services/opener/process_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include <nlohmann/json.hpp>

namespace pivlo::services {
namespace {

// Descriptors and argument pointers made before fork: between fork and exec the
// child may only make async-signal-safe calls.
class Launch {
 public:
  explicit Launch(const std::vector<std::string>& argv) {
    for (const std::string& arg : argv) pointers_.push_back(const_cast<char*>(arg.c_str()));
    pointers_.push_back(nullptr);
    const long limit = ::sysconf(_SC_OPEN_MAX);
    max_fd_ = limit > 0 && limit < 65536 ? static_cast<int>(limit) : 65536;
  }
  ~Launch() {
    close_fd(null_);
    close_fd(report_read_);
    close_fd(report_write_);
  }

  // /dev/null and the pipe on which a child reports a failed exec (closed on success).
  int open_descriptors() {
    null_ = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_ < 0) return errno;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    report_read_ = fds[0];
    report_write_ = fds[1];
    return 0;
  }

  // In the child: stdio on /dev/null, default signal state, then exec. Never returns.
  [[noreturn]] void exec_in_child() {
    for (int target = 0; target <= 2; ++target) {
      if (null_ == target)
        ::fcntl(target, F_SETFD, 0);  // keep it open across exec
      else
        ::dup2(null_, target);
    }
    // Nothing else of ours (sockets, the bus, files) reaches the launched program.
    if (::close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < max_fd_; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    ::execvp(pointers_[0], pointers_.data());
    report_and_exit(errno);
  }

  [[noreturn]] void report_and_exit(int error) {
    const ssize_t written = ::write(report_write_, &error, sizeof error);
    (void)written;
    ::_exit(127);
  }

  // In the parent, after fork: the errno of a failed exec, or 0 once the child has exec'd.
  int wait_for_exec() {
    close_fd(report_write_);
    int error = 0;
    ssize_t n;
    do {
      n = ::read(report_read_, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
  }

  int report_write_fd() const { return report_write_; }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  std::vector<char*> pointers_;
  int max_fd_ = 0;  // bound of the fallback when close_range is missing
  int null_ = -1;
  int report_read_ = -1;
  int report_write_ = -1;
};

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
  Launch launch(argv);
  if (int error = launch.open_descriptors()) return std::unexpected(io_error_text(error));

  const pid_t intermediate = ::fork();
  if (intermediate < 0) return std::unexpected(io_error_text(errno));
  if (intermediate == 0) {
    const pid_t launcher = ::fork();
    if (launcher < 0) launch.report_and_exit(errno);
    if (launcher > 0) ::_exit(0);
    ::setsid();
    launch.exec_in_child();
  }
  // The intermediate process exits at once; the launcher is handed to init (or
  // the nearest subreaper) and is never our child.
  const int exec_error = launch.wait_for_exec();
  (void)wait_for(intermediate);
  if (exec_error != 0) return std::unexpected(io_error_text(exec_error));
  return {};
}

std::expected<ExitStatus, std::string> run_and_wait(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected(io_error_text(EINVAL));
  Launch launch(argv);
  if (int error = launch.open_descriptors()) return std::unexpected(io_error_text(error));

  const pid_t child = ::fork();
  if (child < 0) return std::unexpected(io_error_text(errno));
  if (child == 0) launch.exec_in_child();
  const int exec_error = launch.wait_for_exec();
  auto status = wait_for(child);
  if (exec_error != 0) return std::unexpected(io_error_text(exec_error));
  if (!status) return std::unexpected(io_error_text(status.error()));
  if (WIFSIGNALED(*status)) return ExitStatus{false, WTERMSIG(*status)};
  return ExitStatus{true, WEXITSTATUS(*status)};
}

}  // namespace pivlo::services
