// The program under test, started as a process: its standard error goes to a file, its
// environment is the test's with some variables changed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Declared here so the constructor can copy the test's own environment from it, because the
// standard headers may not declare it.
extern char** environ;

namespace pivlo::test_support {

class Program {
 public:
  Program(const std::vector<std::string>& argv, const std::string& stderr_path,
          const std::map<std::string, std::string>& changed_environment = {}) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      // An entry whose name appears in changed_environment is dropped, so the changed value
      // appended below replaces it and is not a second copy. An entry without '=' is compared
      // whole, because find gives npos and substr then keeps the whole string.
      if (!changed_environment.contains(entry.substr(0, entry.find('='))))
        environment.push_back(entry);
    }
    for (const auto& [name, value] : changed_environment) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers point into environment, which outlives the posix_spawn call below.
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is reopened in the child only. The file is created owner-only and truncated, so
    // each run's log starts empty. Standard output goes to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // args[0] is taken as the path, with no PATH search. On failure pid_ is -1, so started() is
    // false and the destructor does nothing.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    // A process whose status was already collected is left alone. Otherwise it is killed and
    // reaped, so no zombie remains.
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The exit status once the program ended within `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Polls every 20 ms without blocking. A zero timeout returns only a status already collected,
    // because the clock check fails at once.
    while (!status_ && std::chrono::steady_clock::now() < end) {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        // A normal exit gives its code, and a signal gives 128 plus its number, for example 137
        // for SIGKILL (9).
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace pivlo::test_support
