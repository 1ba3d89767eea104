// Notifications delivered over a real session bus to a real (recording) notification server.
// The test runs its own bus daemon, so the desktop's own notification daemon never sees it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "display.h"
#include "loop.h"
#include "notification_bus.h"
#include "platform/backend.h"
#include "platform/gtk/testing.h"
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
    service_ = NotificationService::create(
        *backend_, [backend](std::function<void()> task) { backend->spawn(std::move(task)); });
  }
  void TearDown() override {
    // Let every hand-over end before the backend and its workers go.
    if (service_) wait_until([&] { return service_->handing_over_count() == 0; }, 5s);
  }

  void start_server(const std::string& mode, bool markup = false) {
    ASSERT_TRUE(server_.start(mode, markup)) << "notification server did not start";
  }
  std::vector<json> received() { return server_.received(); }

  void notify(const NotificationOptions& options, NotificationService::ClickAction on_click = {}) {
    service_->hand_over(make_delivery_request(options, kIdentity), std::move(on_click));
  }

  // The server's answers arrive in the main loop; runs it until `done` holds.
  bool loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    return test_support::run_until(*backend_, done, limit);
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
  ASSERT_TRUE(wait_until([&] { return service_->handing_over_count() == 0; }, 5s));

  auto calls = received();
  // Two workers may race; order by title.
  if (calls[0]["summary"] != "Hello") std::swap(calls[0], calls[1]);
  EXPECT_EQ(calls[0]["summary"], "Hello");
  EXPECT_EQ(calls[0]["body"], "From the page");
  EXPECT_EQ(calls[0]["app_name"], "Pivlo");
  // Only the default action (a click on the notification): servers show no button for it.
  EXPECT_EQ(calls[0]["actions"], json::array({"default", "Open"}));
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
  EXPECT_EQ(service_->handing_over_count(), 1u);

  // Delivery goes on while the first hand-over waits.
  notify(options("after", "answered"));
  ASSERT_TRUE(wait_until([&] { return received().size() == 2; }, 5s));
  ASSERT_TRUE(wait_until([&] { return service_->handing_over_count() == 1; }, 1s));
  EXPECT_LT(Clock::now() - started, 1900ms);

  // The unanswered one is given up after its 2 seconds, not before; the answered one stays
  // until the user is done with it.
  ASSERT_TRUE(wait_until([&] { return service_->handing_over_count() == 0; }, 5s));
  EXPECT_EQ(service_->pending_count(), 1u);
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

// Servers tie a notification to its sender's bus name, and some drop it when the name leaves the
// bus: every delivery goes over the one connection, however far apart they are.
TEST_F(NotificationDelivery, EveryDeliveryComesFromTheSameBusName) {
  start_server("answer");
  notify(options("first", ""));
  ASSERT_TRUE(wait_until([&] { return received().size() == 1; }, 5s));
  ASSERT_TRUE(wait_until([&] { return service_->handing_over_count() == 0; }, 5s));
  std::this_thread::sleep_for(300ms);  // nothing else of the process uses the bus meanwhile
  notify(options("second", ""));
  ASSERT_TRUE(wait_until([&] { return received().size() == 2; }, 5s));
  const auto calls = received();
  EXPECT_TRUE(calls[0]["sender"].get<std::string>().starts_with(":")) << calls[0]["sender"];
  EXPECT_EQ(calls[0]["sender"], calls[1]["sender"]);
  EXPECT_EQ(server_.capability_queries(), 1);  // asked once, not per notification
}

struct MarkupCase {
  const char* body;
  const char* as_markup;  // what a server that reads markup must receive
};

class BodyText : public NotificationDelivery, public ::testing::WithParamInterface<bool> {};

// A body is text: a server that reads markup gets it escaped, any other gets it unchanged.
TEST_P(BodyText, ArrivesAsTextWhateverTheServerReads) {
  const bool markup = GetParam();
  start_server("answer", markup);
  const MarkupCase cases[] = {
      {"Tom & Jerry <3", "Tom &amp; Jerry &lt;3"},
      {"<b>bold</b> <a href=\"https://x.test/\">link</a>",
       "&lt;b&gt;bold&lt;/b&gt; &lt;a href=&quot;https://x.test/&quot;&gt;link&lt;/a&gt;"},
      {"it's &amp; already", "it&#39;s &amp;amp; already"},
      {"plain text, no marks", "plain text, no marks"},
      {"", ""},
  };
  for (const MarkupCase& c : cases) {
    const std::size_t before = received().size();
    notify(options("markup", c.body));
    ASSERT_TRUE(wait_until([&] { return received().size() == before + 1; }, 5s)) << c.body;
    EXPECT_EQ(received().back()["body"], markup ? c.as_markup : c.body) << c.body;
  }
  EXPECT_EQ(server_.capability_queries(), 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, BodyText, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Markup" : "PlainText"; });

TEST_F(NotificationDelivery, ClickRunsTheNotificationsOwnActionWithTheServersToken) {
  start_server("answer");
  std::vector<std::string> clicked;  // the tokens, in order; main thread
  std::thread::id click_thread;
  notify(options("one", ""), [&](platform::MainThread, const std::string& token) {
    clicked.push_back("one:" + token);
    click_thread = std::this_thread::get_id();
  });
  notify(options("two", ""), [&](platform::MainThread, const std::string& token) {
    clicked.push_back("two:" + token);
  });
  ASSERT_TRUE(wait_until([&] { return received().size() == 2; }, 5s));
  ASSERT_TRUE(wait_until([&] { return service_->handing_over_count() == 0; }, 5s));
  EXPECT_EQ(service_->pending_count(), 2u);
  const auto calls = received();
  const json& one = calls[0]["summary"] == "one" ? calls[0] : calls[1];
  const json& two = calls[0]["summary"] == "one" ? calls[1] : calls[0];

  ASSERT_TRUE(server_.click(one["id"].get<std::uint32_t>(), "token-of-the-click"));
  ASSERT_TRUE(loop_until([&] { return !clicked.empty(); }));
  EXPECT_EQ(clicked, std::vector<std::string>{"one:token-of-the-click"});
  EXPECT_EQ(click_thread, std::this_thread::get_id());  // the main loop's thread
  EXPECT_EQ(service_->pending_count(), 1u);

  // Closed without a click: the entry ends, the action does not run. A click on an id that is
  // not ours (or no longer) does nothing.
  ASSERT_TRUE(server_.close(two["id"].get<std::uint32_t>(), 1));
  ASSERT_TRUE(loop_until([&] { return service_->pending_count() == 0; }));
  ASSERT_TRUE(server_.click(one["id"].get<std::uint32_t>(), ""));
  ASSERT_TRUE(server_.click(9999, ""));
  test_support::run_for(*backend_, 300ms);
  EXPECT_EQ(clicked.size(), 1u);
}

TEST_F(NotificationDelivery, ServerThatLeavesTheBusEndsItsNotifications) {
  start_server("answer");
  notify(options("shown", ""));
  ASSERT_TRUE(wait_until([&] { return service_->handing_over_count() == 0; }, 5s));
  ASSERT_EQ(service_->pending_count(), 1u);
  server_.stop();
  EXPECT_TRUE(loop_until([&] { return service_->pending_count() == 0; }));
}

// A critical attention request while the window is hidden: a notification of the application
// says so, unless one of its notifications is already there; a click on it reopens the app.
TEST_F(NotificationDelivery, CriticalAttentionWhileHiddenIsAnnouncedOnce) {
  start_server("answer");
  std::unique_ptr<platform::Window> window;
  platform::WindowSpec spec;
  spec.label = "main";
  spec.title = "Pivlo Test";
  spec.width = 300;
  spec.height = 200;
  spec.ephemeral = true;
  test_support::on_main(*backend_, [&](platform::MainThread main) {
    window = backend_->create_window(main, spec, {});
    window->hide(main);
    window->request_user_attention(main, platform::AttentionKind::Informational);
    window->request_user_attention(main, platform::AttentionKind::Critical);
    window->request_user_attention(main, platform::AttentionKind::Critical);
  });
  ASSERT_TRUE(loop_until([&] { return received().size() == 1; }, 5s));
  test_support::run_for(*backend_, 1500ms);  // requests close together: one announcement
  const auto calls = received();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["summary"], "Pivlo Test");
  EXPECT_EQ(calls[0]["body"], "Needs your attention");

  // Its click raises Reopen with the click's token in force; the handler shows the window.
  std::vector<std::string> reopen_tokens;
  std::mutex mutex;
  std::condition_variable reopened;
  bool done = false;
  const auto id = calls[0]["id"].get<std::uint32_t>();
  backend_->run([&](platform::MainThread main, platform::AppEvent event) {
    if (event == platform::AppEvent::Ready) {
      backend_->spawn([&] {
        EXPECT_TRUE(server_.click(id, "click-token"));
        std::unique_lock lock(mutex);
        if (!reopened.wait_for(lock, 10s, [&] { return done; })) backend_->quit(1);
      });
    } else if (event == platform::AppEvent::Reopen) {
      window->show(main);
      reopen_tokens.push_back(platform::gtk::testing::last_activation_token(main, *window));
      {
        std::lock_guard lock(mutex);
        done = true;
      }
      reopened.notify_all();
      backend_->quit(0);
    }
  });
  EXPECT_EQ(reopen_tokens, std::vector<std::string>{"click-token"});
  test_support::on_main(*backend_, [&](platform::MainThread main) {
    EXPECT_TRUE(window->is_visible(main));
    EXPECT_FALSE(platform::gtk::testing::wants_attention_while_hidden(main, *window));
  });

  // A page notification already on screen stands for the next request: no second announcement.
  notify(options("from the page", ""));
  ASSERT_TRUE(wait_until([&] { return received().size() == 2; }, 5s));
  test_support::on_main(*backend_, [&](platform::MainThread main) {
    window->hide(main);
    window->request_user_attention(main, platform::AttentionKind::Critical);
  });
  test_support::run_for(*backend_, 1500ms);
  EXPECT_EQ(received().size(), 2u);
  test_support::on_main(*backend_, [&](platform::MainThread) { window.reset(); });
}

}  // namespace
}  // namespace pivlo::services
