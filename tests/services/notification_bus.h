// A private session bus and a recording notification server for tests. The bus has no
// service directories, so no installed notification daemon is ever activated on it; the
// server (notification_server.py) appends every Notify call it receives to a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace pivlo::services::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// One bus for the whole test process: the desktop library keeps its first session
// connection for the life of the process. Register with AddGlobalTestEnvironment.
class PrivateBus : public ::testing::Environment {
 public:
  void SetUp() override {
    config_ = fs::temp_directory_path() / ("pivlo-bus-" + std::to_string(::getpid()) + ".conf");
    std::ofstream(config_) << R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    // Not forked away: the daemon ends with this process, even when a test crashes.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const std::string config_arg = "--config-file=" + config_.string();
    const std::string print_arg = "--print-address=" + std::to_string(pipe_fds[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::close(pipe_fds[0]);
      ::execlp("dbus-daemon", "dbus-daemon", config_arg.c_str(), "--nofork", print_arg.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    char c;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
    ::close(pipe_fds[0]);
    while (!address_.empty() && address_.back() == '\n') address_.pop_back();
    ASSERT_FALSE(address_.empty()) << "dbus-daemon did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus on this private one
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove(config_);
  }

 private:
  fs::path config_;
  std::string address_;
  pid_t pid_ = -1;
};

// The recording server. Modes: "answer" replies to every call except summaries starting
// with "hang"; "silent" never replies.
class NotificationServer {
 public:
  explicit NotificationServer(std::string name) {
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests' names
    record_ = fs::temp_directory_path() /
              ("pivlo-notifications-" + std::to_string(::getpid()) + "-" + name);
    fs::remove(record_);
    fs::remove(ready_file());
  }
  ~NotificationServer() {
    stop();
    fs::remove(record_);
    fs::remove(ready_file());
    fs::remove(capabilities_file());
  }
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  // True once the server owns its name on the bus. With `markup` it advertises "body-markup".
  bool start(const std::string& mode = "answer", bool markup = false) {
    fs::remove(ready_file());
    std::vector<std::string> argv{"/usr/bin/python3", PIVLO_NOTIFICATION_SERVER, record_.string(),
                                  mode};
    if (markup) argv.emplace_back("markup");
    std::vector<char*> pointers;
    for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // gone with the test, even after a crash
      ::execv(pointers[0], pointers.data());
      ::_exit(127);
    }
    return wait_until([&] { return fs::exists(ready_file()); }, 10s);
  }

  // Ends the server (it leaves the bus, and its name with it).
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // The user clicks notification `id` (the server sends ActivationToken when `token` is not
  // empty, then ActionInvoked "default" and NotificationClosed); or the server closes it.
  bool click(std::uint32_t id, const std::string& token = {}) {
    return control("Click", {std::to_string(id), "'" + token + "'"});
  }
  bool close(std::uint32_t id, std::uint32_t reason = 2) {
    return control("Close", {std::to_string(id), std::to_string(reason)});
  }

  // How often the server was asked for its capabilities.
  int capability_queries() const {
    std::ifstream in(capabilities_file());
    int count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  }

  // Every Notify call so far: app_name, summary, body, actions, hints (as text), timeout, the
  // sender's unique bus name and the id answered (0: none).
  std::vector<nlohmann::json> received() const {
    std::vector<nlohmann::json> calls;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) {
      auto call = nlohmann::json::parse(line, nullptr, false);
      if (!call.is_discarded()) calls.push_back(std::move(call));
    }
    return calls;
  }

 private:
  std::string ready_file() const { return record_.string() + ".ready"; }
  std::string capabilities_file() const { return record_.string() + ".capabilities"; }

  // Calls a method of the server's control interface through gdbus, as another client would.
  static bool control(const std::string& method, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"gdbus",
                                  "call",
                                  "--session",
                                  "--dest",
                                  "org.freedesktop.Notifications",
                                  "--object-path",
                                  "/org/freedesktop/Notifications",
                                  "--method",
                                  "io.pivlo.test.Control." + method};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null_fd = ::open("/dev/null", O_WRONLY);
      if (null_fd >= 0) ::dup2(null_fd, STDOUT_FILENO);
      ::execvp(pointers[0], pointers.data());
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  fs::path record_;
  pid_t pid_ = -1;
};

}  // namespace pivlo::services::testing
