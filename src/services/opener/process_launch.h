// Starting external programs from argument vectors (never a shell string),
// with standard input, output and error on /dev/null and no inherited
// descriptors. argv[0] is looked up on PATH.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace pivlo::services {

struct ExitStatus {
  bool exited = true;  // false: ended by a signal
  int code = 0;        // exit code, or the signal number
  bool success() const { return exited && code == 0; }
  std::string describe() const;  // "exit status: 3", "signal: 9"
};

// Starts the program detached from this process: it runs in a new session,
// outlives us and is never waited for by the caller (a thread of ours collects
// its exit status, so it never stays behind as a zombie). Returns once the
// program has been started (its exec succeeded); the error is the I/O error text.
std::expected<void, std::string> start_detached(const std::vector<std::string>& argv);

// Runs the program as our child and waits until it ends. Blocking.
std::expected<ExitStatus, std::string> run_and_wait(const std::vector<std::string>& argv);

// The text of an errno value, as I/O errors are reported: "No such file or directory (os error 2)".
std::string io_error_text(int error);

// The command line for messages: each argument as a JSON string, separated by spaces.
std::string render_command_line(const std::vector<std::string>& argv);

}  // namespace pivlo::services
