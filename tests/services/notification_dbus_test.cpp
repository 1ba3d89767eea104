// Notifications delivered over a real session bus to a real (recording) notification server.
// The test runs its own bus daemon, so the desktop's own notification daemon never sees it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/backend.h"
#include "services/notification/delivery_request.h"
#include "services/notification/notification_service.h"

namespace pivlo::services {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const NotificationIdentity kIdentity{"pivlo", "io.pivlo.desktop", "Pivlo"};

pid_t start(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(pointers[0], pointers.data());
    ::_exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// One private session bus for the whole process: the desktop library keeps its first
// session connection for the life of the process. It has no service directories, so no
// installed notification daemon is ever activated on it.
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
    const std::string command =
        "dbus-daemon --config-file=" + config_.string() + " --fork --print-address=1 --print-pid=1";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[512];
    if (std::fgets(line, sizeof line, out)) address_ = line;
    if (std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    ::pclose(out);
    while (!address_.empty() && address_.back() == '\n') address_.pop_back();
    ASSERT_FALSE(address_.empty()) << "dbus-daemon did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus on this private one
  }
  void TearDown() override {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    fs::remove(config_);
  }

 private:
  fs::path config_;
  std::string address_;
  pid_t pid_ = -1;
};

const auto* const bus_environment = ::testing::AddGlobalTestEnvironment(new PrivateBus);

class NotificationDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = platform::make_default_backend();
    if (!backend_) GTEST_SKIP() << "no display for the desktop backend";
    platform::Backend* backend = backend_.get();
    service_ = std::make_shared<NotificationService>(
        *backend_, [backend](std::function<void()> task) { backend->spawn(std::move(task)); });
    record_ = fs::temp_directory_path() /
              ("pivlo-notifications-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove(record_);
    fs::remove(record_.string() + ".ready");
  }
  void TearDown() override {
    // Let every hand-over end before the backend and its workers go.
    if (service_) wait_until([&] { return service_->pending_count() == 0; }, 5s);
    stop(server_);
    fs::remove(record_);
    fs::remove(record_.string() + ".ready");
  }

  void start_server(const std::string& mode) {
    server_ = start({"/usr/bin/python3", PIVLO_NOTIFICATION_SERVER, record_.string(), mode});
    ASSERT_TRUE(wait_until([&] { return fs::exists(record_.string() + ".ready"); }, 10s))
        << "notification server did not start";
  }

  static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  std::vector<json> received() {
    std::vector<json> calls;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) calls.push_back(json::parse(line));
    return calls;
  }

  void notify(const NotificationOptions& options) {
    service_->hand_over(make_delivery_request(options, kIdentity));
  }

  static NotificationOptions options(std::string title, std::string body,
                                     std::optional<std::string> sound = std::nullopt) {
    NotificationOptions o;
    o.title = std::move(title);
    o.body = std::move(body);
    o.sound = std::move(sound);
    return o;
  }

  std::unique_ptr<platform::Backend> backend_;
  std::shared_ptr<NotificationService> service_;
  fs::path record_;
  pid_t server_ = -1;
};

TEST_F(NotificationDelivery, ServerReceivesTitleBodyAndHints) {
  start_server("answer");
  notify(options("Hello", "From the page", "NSUserNotificationDefaultSoundName"));
  notify(options("Second", "", std::nullopt));
  ASSERT_TRUE(wait_until([&] { return received().size() == 2; }, 5s));
  ASSERT_TRUE(wait_until([&] { return service_->pending_count() == 0; }, 5s));

  auto calls = received();
  // Two workers may race; order by title.
  if (calls[0]["summary"] != "Hello") std::swap(calls[0], calls[1]);
  EXPECT_EQ(calls[0]["summary"], "Hello");
  EXPECT_EQ(calls[0]["body"], "From the page");
  EXPECT_EQ(calls[0]["app_name"], "Pivlo");
  EXPECT_EQ(calls[0]["actions"], json::array());
  EXPECT_EQ(calls[0]["hints"]["desktop-entry"], "io.pivlo.desktop");
  EXPECT_EQ(calls[0]["hints"]["sound-name"], "message-new-instant");
  EXPECT_EQ(calls[1]["summary"], "Second");
  EXPECT_FALSE(calls[1]["hints"].contains("sound-name"));
}

TEST_F(NotificationDelivery, InvalidUtf8AndLargeTextArriveIntact) {
  start_server("answer");
  const std::string large(1 << 20, 'b');
  notify(options(std::string("bad \xFF title\0x", 13), large));
  ASSERT_TRUE(wait_until([&] { return received().size() == 1; }, 10s));
  auto call = received()[0];
  EXPECT_EQ(call["summary"], "bad \xEF\xBF\xBD title\xEF\xBF\xBDx");
  EXPECT_EQ(call["body"].get<std::string>().size(), large.size());
}

TEST_F(NotificationDelivery, ServerThatNeverAnswersHoldsOneWorkerForTwoSeconds) {
  start_server("answer");  // answers everything but summaries starting with "hang"
  const auto started = Clock::now();
  notify(options("hang", "never answered"));
  ASSERT_TRUE(wait_until([&] { return received().size() == 1; }, 5s));
  EXPECT_EQ(service_->pending_count(), 1u);

  // Delivery goes on while the first hand-over waits.
  notify(options("after", "answered"));
  ASSERT_TRUE(wait_until([&] { return received().size() == 2; }, 5s));
  ASSERT_TRUE(wait_until([&] { return service_->pending_count() == 1; }, 1s));
  EXPECT_LT(Clock::now() - started, 1900ms);

  // The unanswered one is given up after its 2 seconds, not before.
  ASSERT_TRUE(wait_until([&] { return service_->pending_count() == 0; }, 5s));
  const auto held = Clock::now() - started;
  EXPECT_GE(held, 1900ms);
  EXPECT_LT(held, 4s);

  // And the worker is back: later notifications are still delivered.
  notify(options("later", ""));
  ASSERT_TRUE(wait_until([&] { return received().size() == 3; }, 5s));
}

TEST_F(NotificationDelivery, SilentServerAndNoServerEndQuietly) {
  // Nobody owns the name: the hand-over fails at once and ends.
  notify(options("nobody", "listens"));
  ASSERT_TRUE(wait_until([&] { return service_->pending_count() == 0; }, 3s));

  start_server("silent");
  const auto started = Clock::now();
  for (int i = 0; i < 3; ++i) notify(options("silent " + std::to_string(i), ""));
  ASSERT_TRUE(wait_until([&] { return received().size() == 3; }, 5s));
  ASSERT_TRUE(wait_until([&] { return service_->pending_count() == 0; }, 8s));
  EXPECT_GE(Clock::now() - started, 1900ms);
}

}  // namespace
}  // namespace pivlo::services
