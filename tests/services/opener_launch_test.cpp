// The opener with real processes: a recording `xdg-open` first on PATH shows
// how the launcher is started (detached, one argument, nothing inherited, and
// collected once it ends).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "services/opener/opener.h"
#include "services/opener/process_launch.h"

namespace pivlo::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits until `path` exists with content ending in "done\n"; false after `limit`.
bool wait_for_record(const fs::path& path, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (read_file(path).ends_with("done\n")) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class OpenerLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pivlo-opener-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    record_ = dir_ / "record";
    // Records its argument vector, parent, session, stdio and open descriptors, then
    // sleeps before finishing so that a caller that waited for it would be seen waiting.
    write_script("xdg-open", R"SH(#!/bin/sh
out=")SH" + record_.string() + R"SH("
ls -l /proc/$$/fd/ > "$out.fds"
s0=$(readlink /proc/$$/fd/0)
s1=$(readlink /proc/$$/fd/1)
s2=$(readlink /proc/$$/fd/2)
{
  echo "argc=$#"
  for a in "$@"; do echo "arg=$a"; done
  echo "ppid=$(awk '{print $4}' /proc/$$/stat)"
  echo "sid=$(awk '{print $6}' /proc/$$/stat)"
  echo "pid=$$"
  echo "stdin=$s0"
  echo "stdout=$s1"
  echo "stderr=$s2"
  echo "sigblk=$(awk '/^SigBlk/ {print $2}' /proc/$$/status)"
  echo "sigign=$(awk '/^SigIgn/ {print $2}' /proc/$$/status)"
} > "$out.tmp"
sleep 1
echo done >> "$out.tmp"
mv "$out.tmp" "$out"
)SH");
    write_script("failing-program", "#!/bin/sh\nexit 3\n");
    write_script("happy-program", "#!/bin/sh\necho \"$@\" > \"" + record_.string() +
                                      "\"\necho done >> \"" + record_.string() + "\"\n");
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  void write_script(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / "bin" / name;
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
  }
  std::string field(const std::string& record, const std::string& key) {
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return "<missing " + key + ">";
  }

  fs::path dir_;
  fs::path record_;
  std::string old_path_;
};

TEST_F(OpenerLaunch, DefaultHandlerStartsDetachedAndReturnsAtOnce) {
  // A descriptor without close-on-exec, as a library might leave one; it must not leak.
  std::ofstream(dir_ / "leak-marker") << "x";
  const int leaked = ::open((dir_ / "leak-marker").c_str(), O_RDONLY);
  ASSERT_GE(leaked, 3);

  // Signal state a launcher must not inherit: SIGPIPE ignored, SIGUSR1 blocked in this thread.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  sigset_t blocked;
  sigset_t old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);

  Opener opener;
  const std::string url = "https://example.com/a b?c=1&d='x'#$(touch /tmp/pwned)";
  const auto start = std::chrono::steady_clock::now();
  auto result = opener.open_url(url, std::nullopt);
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(leaked);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(result.has_value()) << result.error();
  // The launcher sleeps a second before it finishes; we came back long before.
  EXPECT_LT(took, 500ms);
  EXPECT_FALSE(fs::exists(record_));

  ASSERT_TRUE(wait_for_record(record_, 5s));
  const std::string record = read_file(record_);
  EXPECT_EQ(field(record, "argc"), "1") << record;
  EXPECT_EQ(field(record, "arg"), url);
  EXPECT_EQ(field(record, "sid"), field(record, "pid")) << "launcher leads its own session";
  EXPECT_EQ(field(record, "stdin"), "/dev/null");
  EXPECT_EQ(field(record, "stdout"), "/dev/null");
  EXPECT_EQ(field(record, "stderr"), "/dev/null");
  // Nothing blocked, nothing ignored: our own signal state does not reach the launcher. (The C
  // library's spawn leaves its two internal signals, 32 and 33, ignored; no program can use them.)
  const auto standard_signals = [](const std::string& mask) {
    return std::stoull(mask, nullptr, 16) & ~0x180000000ull;
  };
  EXPECT_EQ(standard_signals(field(record, "sigblk")), 0u) << record;
  EXPECT_EQ(standard_signals(field(record, "sigign")), 0u) << record;
  // Once it has ended, nothing of it stays behind: it does not linger as a zombie.
  const std::string proc = "/proc/" + field(record, "pid");
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (fs::exists(proc) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fs::exists(proc)) << read_file(proc + "/status");
  // Nothing of ours is open in the launcher: no file, no pipe, no socket.
  const std::string fds = read_file(record_.string() + ".fds");
  EXPECT_EQ(fds.find("leak-marker"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("pipe:"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
  EXPECT_FALSE(fs::exists("/tmp/pwned"));
}

TEST_F(OpenerLaunch, InAppBrowserIsTheDefaultHandler) {
  Opener opener;
  ASSERT_TRUE(opener.open_url("https://example.com/", "inAppBrowser").has_value());
  ASSERT_TRUE(wait_for_record(record_, 5s));
  EXPECT_EQ(field(read_file(record_), "arg"), "https://example.com/");
}

TEST_F(OpenerLaunch, MissingLauncherIsAnIoError) {
  Opener opener("pivlo-no-such-launcher");
  auto result = opener.open_url("https://example.com/", std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
}

TEST_F(OpenerLaunch, NamedProgramIsWaitedForAndItsFailureReported) {
  Opener opener;
  auto ok = opener.open_path("/tmp/some file", "happy-program");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  // Waited for: the record is complete when the call returns.
  EXPECT_EQ(read_file(record_), "/tmp/some file\ndone\n");

  auto failed = opener.open_url("https://example.com/", "failing-program");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(),
            R"(Launcher "failing-program" "https://example.com/" failed with exit status: 3)");

  auto missing = opener.open_url("https://example.com/", "pivlo-no-such-program");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(OpenerLaunch, TargetThatReadsAsAnOptionIsRefused) {
  Opener opener;
  EXPECT_FALSE(opener.open_url("--help", std::nullopt).has_value());
  EXPECT_FALSE(opener.open_path("-rf", "happy-program").has_value());
  EXPECT_FALSE(fs::exists(record_));
}

TEST(ProcessLaunch, SignalledProgramAndCommandLineText) {
  auto status = run_and_wait({"sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->success());
  EXPECT_EQ(status->describe(), "signal: 9");
  EXPECT_EQ(render_command_line({"a b", "q\"uote", "\xFF"}),
            "\"a b\" \"q\\\"uote\" \"\xEF\xBF\xBD\"");
}

TEST(FileUrl, EncodesEverythingButPlainPathCharacters) {
  EXPECT_EQ(file_url("/home/u/a b,c%d/é.txt"), "file:///home/u/a%20b%2Cc%25d/%C3%A9.txt");
}

}  // namespace
}  // namespace pivlo::services
