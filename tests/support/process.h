// Child processes for tests (xprop, xdotool, dunstctl, ...), started from argument vectors.
#pragma once

#include <sys/types.h>
#include <expected>
#include <string>
#include <vector>

namespace pivlo::test_support {

// Runs the program (looked up on PATH), waits for it and returns its standard output; an error
// when it cannot start or exits non-zero.
std::expected<std::string, std::string> capture_output(const std::vector<std::string>& argv);

// Whether `program` is found on PATH.
bool program_available(const std::string& program);

// A program running beside the test, e.g. xdotool driving the pointer while the loop runs.
class ChildProcess {
 public:
  static std::expected<ChildProcess, std::string> start(const std::vector<std::string>& argv);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  // Waits for the process if it is still running.
  ~ChildProcess();

  // True once the process has ended (does not block).
  bool exited();
  // Blocks until the process ends; its exit status (or -1).
  int wait();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace pivlo::test_support
