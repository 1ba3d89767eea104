// The notification plugin's commands as the bridge calls them, over a platform double.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/built_in_context.h"
#include "fake_platform.h"
#include "services/notification/notification_plugin.h"
#include "services/notification/notification_service.h"
#include "shell/app.h"

namespace pivlo::services {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Fixture that installs the notification plugin into a real `shell::App` whose platform is a
// `FakeBackend`, so every notification handed over lands in `backend_->notifications_`.
class NotificationCommands : public ::testing::Test {
 protected:
  // The order matters: the backend pointer is kept before ownership moves into the App, the
  // service needs that backend and the App's `spawn`, and only then can the plugin be built from
  // both.
  void SetUp() override {
    auto backend = std::make_unique<testing::FakeBackend>();
    // Raw pointer into the backend the App will own; it stays valid only while `app_` lives.
    backend_ = backend.get();
    auto app = shell::App::create(config::build_context(), std::move(backend));
    ASSERT_TRUE(app.has_value()) << app.error();
    app_ = std::move(*app);
    // The service's hand-over tasks run through the App's `spawn`, so they run off the calling
    // thread and `delivered` has to wait for them.
    shell::App* owner = app_.get();
    service_ = NotificationService::create(
        *backend_, [owner](std::function<void()> task) { owner->spawn(std::move(task)); });
    const auto& config = app_->config();
    auto installed = app_->install(make_notification_plugin(
        service_, {config.product_name, config.identifier, backend_->application_name()},
        *backend_));
    ASSERT_TRUE(installed.has_value()) << installed.error();
  }

  // Calls the command directly, as the dispatcher would after the access check.
  command::Answer call(const std::string& command, command::Payload payload) {
    // Shared so that the answer outlives any copy of the responder lambda, while the test can
    // still read what the command wrote.
    auto answer = std::make_shared<std::optional<command::Answer>>();
    command::Invocation invocation{
        .plugin = "notification",
        .command = command,
        .identifier = "plugin:notification|" + command,
        .payload = std::move(payload),
        .headers = {},
        .window_label = "main",
        .webview_label = "main",
        .origin = "http://localhost:5173/",
        .grants = nullptr,
        .responder = command::Responder([answer](command::Answer a) { *answer = std::move(a); })};
    // `at` throws `std::out_of_range` for a command name the plugin does not register.
    app_->plugin("notification")->commands.at(command)(std::move(invocation));
    EXPECT_TRUE(answer->has_value()) << "no answer from " << command;
    // After a missing answer the EXPECT has already failed; an empty Answer lets the test go on
    // instead of crashing.
    return answer->value_or(command::Answer{});
  }

  static std::string text(const command::Answer& answer) {
    // Answer bodies here are JSON text, for example `null` or `"granted"`; `std::get` throws if
    // the body holds something else.
    return std::get<std::string>(answer.body);
  }

  // The hand-over runs on a worker; wait until the double has the notifications.
  std::vector<platform::DesktopNotification> delivered(std::size_t count) {
    // Polls for at most 200 × 10 ms = 2 s while a hand-over is still running, then checks the
    // count whether or not the wait ran out.
    for (int i = 0; i < 200 && service_->handing_over_count() > 0; ++i)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(backend_->notifications_.size(), count);
    return backend_->notifications_;
  }

  testing::FakeBackend* backend_ = nullptr;
  std::unique_ptr<shell::App> app_;
  std::shared_ptr<NotificationService> service_;
};

// With no title in the options the product name `pivlo` is used, the body is empty and no sound is
// set; the generated identifier is 36 characters long.
TEST_F(NotificationCommands, NotifyWithEmptyOptionsUsesTheProductName) {
  const command::Answer answer = call("notify", json{{"options", json::object()}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(text(answer), "null");
  auto sent = delivered(1);
  EXPECT_EQ(sent[0].title, "pivlo");
  EXPECT_EQ(sent[0].body, "");
  EXPECT_FALSE(sent[0].sound_name);
  EXPECT_EQ(sent[0].app_identifier, app_->config().identifier);
  EXPECT_EQ(sent[0].identifier.size(), 36u);
}

// The same `id` twice is not merged: each notify gets its own identifier, so two notifications
// arrive.
TEST_F(NotificationCommands, SameIdTwiceShowsTwoNotifications) {
  call("notify", json{{"options", {{"id", 5}, {"title", "a"}, {"body", "b"}}}});
  call("notify", json{{"options", {{"id", 5}, {"title", "a"}, {"body", "b"}}}});
  auto sent = delivered(2);
  EXPECT_NE(sent[0].identifier, sent[1].identifier);
}

// Each bad payload is refused with a JSON-encoded message, hence the leading quote; the raw byte
// payload has no keys to read.
TEST_F(NotificationCommands, ArgumentErrorsReachThePage) {
  struct Case {
    command::Payload payload;
    const char* message_start;
  };
  const Case cases[] = {
      {json::object(), "\"command notify missing required key options\""},
      {json{{"options", {{"title", 5}}}}, "\"invalid args `options` for command `notify`: "},
      {json{{"options", nullptr}}, "\"invalid args `options` for command `notify`: "},
      {json{{"options", {{"schedule", {{"every", {{"interval", "fortnight"}, {"count", 1}}}}}}}},
       "\"invalid args `options` for command `notify`: unknown every kind 'fortnight'\""},
      {platform::Bytes{1, 2}, "\"command notify expected a value for key options"},
  };
  for (const Case& c : cases) {
    const command::Answer answer = call("notify", c.payload);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(text(answer).starts_with(c.message_start)) << text(answer);
  }
  // None of the refused calls may reach the backend.
  EXPECT_TRUE(delivered(0).empty());
}

// Both permission commands answer constants, and the plugin registers exactly these three
// commands.
TEST_F(NotificationCommands, PermissionIsAlwaysGranted) {
  EXPECT_EQ(text(call("request_permission", json::object())), "\"granted\"");
  EXPECT_EQ(text(call("is_permission_granted", json::object())), "true");
  EXPECT_EQ(app_->plugin("notification")->commands.size(), 3u);
}

}  // namespace
}  // namespace pivlo::services
