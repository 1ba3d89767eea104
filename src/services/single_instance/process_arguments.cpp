/*
 * Keeps the command line that main records under a mutex, and reads /proc/self/cmdline when none
 * was recorded. It reports the working directory only when that directory is UTF-8.
 */
#include "services/single_instance/process_arguments.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

#include "base/utf8.h"

namespace pivlo::services {
namespace {

std::mutex captured_mutex;
std::optional<std::vector<std::string>> captured;

std::vector<std::string> read_proc_cmdline() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Every argument, the last included, ends with a NUL.
  while (start < text.size()) {
    auto end = text.find('\0', start);
    // A final argument without its NUL still counts: "a\0b" yields "a" and "b".
    if (end == std::string::npos) end = text.size();
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

}  // namespace

void set_process_arguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  // A null argv entry becomes an empty string, so argument positions stay aligned.
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
  std::lock_guard lock(captured_mutex);
  captured = std::move(arguments);
}

std::vector<std::string> process_arguments() {
  {
    std::lock_guard lock(captured_mutex);
    // The copy is taken under the lock, so a caller on another thread never sees a half-assigned
    // vector.
    if (captured) return *captured;
  }
  return read_proc_cmdline();
}

std::string current_directory_text() {
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  if (!cwd) return {};
  std::string text(cwd.get());
  if (!is_valid_utf8(text)) return {};
  return text;
}

}  // namespace pivlo::services
