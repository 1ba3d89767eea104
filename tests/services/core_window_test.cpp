// The window and webview plugins' commands over the platform double.
#include <gtest/gtest.h>

#include "core_test_host.h"

namespace pivlo::services::core::test {
namespace {

using nlohmann::json;
using platform::AttentionKind;

// Both plugins act on the same host, so windows added through the host are visible to both.
class WindowCommands : public ::testing::Test {
 protected:
  std::shared_ptr<TestHost> host_ = std::make_shared<TestHost>();
  command::Plugin window_ = make_window_plugin(*host_);
  command::Plugin webview_ = make_webview_plugin(*host_);
};

struct AttentionCase {
  const char* name;
  json args;
  bool ok;
  // `requested` holds the attention kinds the fake window should have recorded.
  const char* error;  // when !ok
  std::vector<AttentionKind> requested;
};

TEST_F(WindowCommands, RequestUserAttentionValueTable) {
  const std::string bad_value = "invalid args `value` for command `request_user_attention`: ";
  // No label means the caller's window. An unknown label fails before the value is parsed, so a
  // bad value behind it still yields "window not found". A null or absent value succeeds and
  // requests nothing.
  const AttentionCase cases[] = {
      {"critical, caller's window",
       {{"value", {{"type", "Critical"}}}},
       true,
       "",
       {AttentionKind::Critical}},
      {"informational, named",
       {{"label", "main"}, {"value", {{"type", "Informational"}}}},
       true,
       "",
       {AttentionKind::Informational}},
      {"null asks for nothing", {{"label", "main"}, {"value", nullptr}}, true, "", {}},
      {"absent value asks for nothing", json::object(), true, "", {}},
      {"unknown window",
       {{"label", "other"}, {"value", {{"type", "Critical"}}}},
       false,
       "window not found",
       {}},
      {"unknown window wins over a bad value",
       {{"label", "other"}, {"value", {{"type", "Loud"}}}},
       false,
       "window not found",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is cleared so each row checks only its own call.
    host_->main_window().attention_.clear();
    Reply reply = call(window_, "request_user_attention", c.args);
    // Every row must get an answer, whether it succeeds or fails.
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.value, c.ok ? json(nullptr) : json(c.error));
    EXPECT_EQ(host_->main_window().attention_, c.requested);
  }
}

TEST_F(WindowCommands, RequestUserAttentionRejectsMalformedValues) {
  const std::string prefix = "invalid args `value` for command `request_user_attention`: ";
  // Variant names are case-sensitive. The value must be an object with a `type` member, and
  // non-string types are echoed back as they are.
  const std::pair<json, std::string> cases[] = {
      {{{"type", "Loud"}}, R"(unknown variant "Loud", expected `Critical` or `Informational`)"},
      {{{"type", "critical"}},
       R"(unknown variant "critical", expected `Critical` or `Informational`)"},
      {json::object(), "missing field `type`"},
      {"Critical", R"(expected an object with a `type` member, got "Critical")"},
      {{{"type", 0}}, "unknown variant 0, expected `Critical` or `Informational`"},
  };
  for (const auto& [value, detail] : cases) {
    SCOPED_TRACE(value.dump());
    Reply reply = call(window_, "request_user_attention", json{{"value", value}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, json(prefix + detail));
  }
  // No malformed value reached the window.
  EXPECT_TRUE(host_->main_window().attention_.empty());

  // A label that is not a string is an argument error on `label`.
  Reply bad_label = call(window_, "request_user_attention", json{{"label", 7}});
  EXPECT_FALSE(bad_label.ok);
  EXPECT_TRUE(bad_label.value.get<std::string>().starts_with(
      "invalid args `label` for command `request_user_attention`: "));

  // With a bytes payload, the error names `label`, the first key the command reads.
  Reply bytes = call(window_, "request_user_attention", platform::Bytes{1, 2});
  EXPECT_EQ(bytes.value, json("command request_user_attention expected a value for key label but "
                              "the IPC call used a bytes payload"));
}

TEST_F(WindowCommands, QueriesAnswerFromTheNamedOrCallingWindow) {
  // The second window is maximised so that answers from it can be told apart from answers from
  // main.
  auto& second = host_->add_window("second", "Second");
  second.maximized_ = true;
  const std::pair<const char*, json> expected_for_main[] = {
      {"inner_size", {{"width", 1400}, {"height", 900}}},
      {"outer_size", {{"width", 1400}, {"height", 900}}},
      {"inner_position", {{"x", 0}, {"y", 0}}},
      {"scale_factor", 1.0},
      {"title", "pivlo"},
      {"theme", "light"},
      {"is_maximized", false},
      {"is_visible", true},
      {"is_decorated", true},
      {"is_always_on_top", false},
      {"current_monitor", nullptr},
  };
  // Each query gives the same answer with no label, where the caller `main` is used, and with
  // `main` named.
  for (const auto& [command, value] : expected_for_main) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(window_, command, json::object()).value, value);
    EXPECT_EQ(call(window_, command, json{{"label", "main"}}).value, value);
  }
  EXPECT_EQ(call(window_, "title", json{{"label", "second"}}).value, "Second");
  // With no label, a call from `second` is answered by that window.
  EXPECT_EQ(call(window_, "is_maximized", json::object(), "second").value, true);
  EXPECT_EQ(call(window_, "get_all_windows", json::object()).value, json({"main", "second"}));
}

TEST_F(WindowCommands, EveryWindowQueryRejectsAnUnknownLabel) {
  // `x` and `y` are supplied so commands that need coordinates get past their own required keys
  // and fail on the label.
  for (const auto& [name, handler] : window_.commands) {
    if (name == "get_all_windows") continue;
    SCOPED_TRACE(name);
    Reply reply = call(window_, name, json{{"label", "nope"}, {"x", 1}, {"y", 1}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "window not found");
  }
}

TEST_F(WindowCommands, CommandsWithoutAMeaningHereAreNotServed) {
  for (const char* command : {"activity_name", "scene_identifier", "start_dragging", "set_focus"})
    EXPECT_FALSE(window_.commands.contains(command)) << command;
  // The count shows the plugin serves 27 commands, none of the four above.
  EXPECT_EQ(window_.commands.size(), 27u);
}

TEST_F(WindowCommands, MonitorsAndCursor) {
  platform::Monitor left{.name = "DP-1",
                         .size = {1920, 1080},
                         .position = {0, 0},
                         .work_area_size = {1920, 1050},
                         .work_area_position = {0, 30},
                         .scale_factor = 1.0};
  platform::Monitor right{.name = std::nullopt,
                          .size = {2560, 1440},
                          .position = {1920, 0},
                          .work_area_size = {2560, 1440},
                          .work_area_position = {1920, 0},
                          .scale_factor = 2.0};
  host_->backend_.monitors_ = {left, right};
  // The reply uses camelCase keys (`workArea`, `scaleFactor`) and nests the work area as a
  // position and a size.
  json left_json = {
      {"name", "DP-1"},
      {"size", {{"width", 1920}, {"height", 1080}}},
      {"position", {{"x", 0}, {"y", 0}}},
      {"workArea",
       {{"position", {{"x", 0}, {"y", 30}}}, {"size", {{"width", 1920}, {"height", 1050}}}}},
      {"scaleFactor", 1.0}};
  EXPECT_EQ(call(window_, "primary_monitor", json::object()).value, left_json);
  json all = call(window_, "available_monitors", json::object()).value;
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], left_json);
  // A monitor without a name reports null.
  EXPECT_EQ(all[1]["name"], nullptr);
  EXPECT_EQ(all[1]["scaleFactor"], 2.0);

  // x = 2000.5 lies in [1920, 4480), so it is on the right monitor. x = −5 is on no monitor and
  // gives null.
  EXPECT_EQ(call(window_, "monitor_from_point", json{{"x", 2000.5}, {"y", 10}}).value["position"],
            json({{"x", 1920}, {"y", 0}}));
  EXPECT_EQ(call(window_, "monitor_from_point", json{{"x", -5}, {"y", 10}}).value, nullptr);
  EXPECT_EQ(call(window_, "monitor_from_point", json{{"x", 1}}).value,
            "command monitor_from_point missing required key y");

  EXPECT_EQ(call(window_, "cursor_position", json::object()).value, json({{"x", 12}, {"y", 34}}));
  host_->backend_.cursor_.reset();
  // With no cursor position available, the query fails.
  EXPECT_FALSE(call(window_, "cursor_position", json::object()).ok);
}

TEST_F(WindowCommands, InternalToggleMaximizeSwitchesBackAndForth) {
  // The toggle answers null and flips the window's maximised flag each time. The second call names
  // the window explicitly.
  EXPECT_EQ(call(window_, "internal_toggle_maximize", json::object()).value, nullptr);
  EXPECT_TRUE(host_->main_window().maximized_);
  call(window_, "internal_toggle_maximize", json{{"label", "main"}});
  EXPECT_FALSE(host_->main_window().maximized_);
}

TEST_F(WindowCommands, AfterTheLoopEndedWindowWorkIsRejected) {
  // Once the loop has ended, every command fails with the same message, even the listing of
  // windows. The extra `value` argument just makes the attention call well-formed.
  host_->loop_ended_ = true;
  for (const char* command : {"title", "request_user_attention", "get_all_windows"}) {
    Reply reply = call(window_, command, json{{"value", {{"type", "Critical"}}}});
    EXPECT_FALSE(reply.ok) << command;
    EXPECT_EQ(reply.value, "the event loop is not running");
  }
  Reply webviews = call(webview_, "get_all_webviews", json::object());
  EXPECT_EQ(webviews.value, "the event loop is not running");
}

TEST_F(WindowCommands, WebviewQueries) {
  // The second window's webview is given its own size, so its answer differs from main's, which is
  // the window's 1400×900.
  host_->add_window("second", "Second").fake_webview().size_ = {300, 200};
  EXPECT_EQ(call(webview_, "get_all_webviews", json::object()).value,
            json::parse(R"([{"window_label":"main","label":"main"},
                            {"window_label":"second","label":"second"}])"));
  EXPECT_EQ(call(webview_, "webview_size", json::object()).value,
            json({{"width", 1400}, {"height", 900}}));
  EXPECT_EQ(call(webview_, "webview_size", json{{"label", "second"}}).value,
            json({{"width", 300}, {"height", 200}}));
  EXPECT_EQ(call(webview_, "webview_position", json::object()).value, json({{"x", 0}, {"y", 0}}));
  for (const char* command : {"webview_size", "webview_position"})
    EXPECT_EQ(call(webview_, command, json{{"label", "gone"}}).value, "webview not found");

  // The devtools toggle acts only on the caller's webview, here `second`.
  EXPECT_EQ(call(webview_, "internal_toggle_devtools", json::object(), "second").value, nullptr);
  EXPECT_EQ(host_->windows_[1]->fake_webview().inspector_toggles_, 1);
  EXPECT_EQ(host_->main_window().fake_webview().inspector_toggles_, 0);
  // This plugin does not serve a `print` command.
  EXPECT_FALSE(webview_.commands.contains("print"));
}

}  // namespace
}  // namespace pivlo::services::core::test
