// Notifications handed to a real notification daemon (dunst, started by D-Bus activation in
// the test's session bus).
#include <atomic>
#include <cstdlib>

#include "gtk_fixture.h"

namespace pivlo::platform {
namespace {

using namespace std::chrono_literals;
using test_support::capture_output;

// The body is derived from the title, so the history check can find both for one delivery.
DesktopNotification sample(const std::string& title) {
  DesktopNotification n;
  n.identifier = "8F0B2A6E-4C1D-4E7A-9A55-0C3B7D1E2F40";
  n.app_identifier = "io.pivlo.desktop";
  n.app_name = "pivlo";
  n.title = title;
  n.body = "body of " + title;
  n.sound_name = "message-new-instant";
  return n;
}

// Only checks that the address is set, not that a bus answers at it.
bool have_session_bus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

TEST(Notifications, DeliveredToTheNotificationDaemon) {
  PIVLO_REQUIRE_BACKEND(backend);
  // PIVLO_TEST_NO_SESSION_BUS marks the run meant for FailWithoutSessionBus, so the delivering
  // tests skip there.
  if (std::getenv("PIVLO_TEST_NO_SESSION_BUS") || !have_session_bus()) {
    PIVLO_SKIP_WITHOUT_DISPLAY("needs a session bus (dbus-run-session)");
  }
  EXPECT_TRUE(backend->deliver_notification(sample("Deadline moved"), 5s));
  // The daemon keeps what it showed: close everything, then read its history.
  ASSERT_TRUE(capture_output({"dunstctl", "close-all"}));
  test_support::run_for(*backend, 300ms);
  auto history = capture_output({"dunstctl", "history"});
  ASSERT_TRUE(history.has_value()) << history.error();
  EXPECT_NE(history->find("Deadline moved"), std::string::npos) << *history;
  EXPECT_NE(history->find("body of Deadline moved"), std::string::npos) << *history;
  EXPECT_NE(history->find("pivlo"), std::string::npos) << *history;
}

// Six workers deliver at once; finished is counted separately from accepted, so a failed delivery
// still lets the wait end.
TEST(Notifications, ConcurrentDeliveriesFromWorkersAllSucceed) {
  PIVLO_REQUIRE_BACKEND(backend);
  if (std::getenv("PIVLO_TEST_NO_SESSION_BUS") || !have_session_bus()) {
    PIVLO_SKIP_WITHOUT_DISPLAY("needs a session bus (dbus-run-session)");
  }
  constexpr int kCount = 6;
  std::atomic<int> accepted{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < kCount; ++i) {
    // i is captured by value because the loop variable changes before the worker runs.
    backend->spawn([&, i] {
      if (backend->deliver_notification(sample("parallel " + std::to_string(i)), 5s)) ++accepted;
      ++finished;
    });
  }
  EXPECT_TRUE(test_support::run_until(
      *backend, [&] { return finished == kCount; }, 20s));
  EXPECT_EQ(accepted.load(), kCount);
}

// Registered separately with DBUS_SESSION_BUS_ADDRESS pointing nowhere.
TEST(Notifications, FailWithoutSessionBus) {
  PIVLO_REQUIRE_BACKEND(backend);
  if (!std::getenv("PIVLO_TEST_NO_SESSION_BUS")) GTEST_SKIP() << "run by its own ctest entry";
  // With nobody on the bus, delivery must fail and return within 3s of starting, so the 2s timeout
  // given to it bounds the wait.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(backend->deliver_notification(sample("nobody listens"), 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
}  // namespace pivlo::platform
