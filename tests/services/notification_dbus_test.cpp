// Notifications delivered over a real session bus to a real (recording) notification server.
// The test runs its own bus daemon, so the desktop's own notification daemon never sees it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "display.h"
#include "notification_bus.h"
#include "platform/backend.h"
#include "services/notification/delivery_request.h"
#include "services/notification/notification_service.h"

namespace pivlo::services {
namespace {

using nlohmann::json;
using testing::wait_until;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const NotificationIdentity kIdentity{"pivlo", "io.pivlo.desktop", "Pivlo"};

const auto* const bus_environment = ::testing::AddGlobalTestEnvironment(new testing::PrivateBus);

class NotificationDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = platform::make_default_backend();
    if (!backend_) PIVLO_SKIP_WITHOUT_DISPLAY("no display for the desktop backend");
    platform::Backend* backend = backend_.get();
    service_ = std::make_shared<NotificationService>(
        *backend_, [backend](std::function<void()> task) { backend->spawn(std::move(task)); });
  }
  void TearDown() override {
    // Let every hand-over end before the backend and its workers go.
    if (service_) wait_until([&] { return service_->pending_count() == 0; }, 5s);
  }

  void start_server(const std::string& mode) {
    ASSERT_TRUE(server_.start(mode)) << "notification server did not start";
  }
  std::vector<json> received() { return server_.received(); }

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
  testing::NotificationServer server_{
      ::testing::UnitTest::GetInstance()->current_test_info()->name()};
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

TEST_F(NotificationDelivery, InvalidUtf8AndOversizedTextStillArrive) {
  start_server("answer");
  notify(options(std::string("bad \xFF title\0x", 13), "b"));
  ASSERT_TRUE(wait_until([&] { return received().size() == 1; }, 5s));
  EXPECT_EQ(received()[0]["summary"], "bad \xEF\xBF\xBD title\xEF\xBF\xBDx");

  // Past the bus's message limit the bus would drop our connection, and every later
  // notification with it; the text is cut instead.
  notify(options("huge", std::string(std::size_t{150} << 20, 'x')));
  ASSERT_TRUE(wait_until([&] { return received().size() == 2; }, 10s));
  EXPECT_EQ(received()[1]["body"].get<std::string>().size(), kMaxDesktopText);
  notify(options("after", "still delivered"));
  ASSERT_TRUE(wait_until([&] { return received().size() == 3; }, 5s));
  EXPECT_EQ(received()[2]["summary"], "after");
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
