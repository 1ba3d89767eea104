// The core plugins as the hosted page meets them: a real application (GTK backend, WebKitGTK
// web view) whose local page calls the commands through the bridge and the access check.
// Run under a display: xvfb-run -a dbus-run-session -- ctest -L gui
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "app_harness.h"
#include "harness_main.h"
#include "platform/gtk/testing.h"
#include "process.h"

namespace pivlo::services::core {
namespace {

using nlohmann::json;
using test_support::AppHarness;
using test_support::PageResult;
using namespace std::chrono_literals;

// main sets this through run_all_tests_in_harness. When no application could be created it stays
// null and every CorePage test skips.
AppHarness* g_harness = nullptr;

class CorePage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_harness == nullptr) PIVLO_SKIP_WITHOUT_DISPLAY("no display (run under xvfb-run)");
    h_ = g_harness;
    // Each test starts from a fresh load of "/", so script state from an earlier test does not
    // carry over.
    ASSERT_TRUE(h_->load("/"));
  }
  // invoke(command, args) in the page.
  PageResult invoke(const std::string& command, const std::string& args = "{}") {
    // The command is JSON-encoded into a quoted JS string, but args are pasted in as raw JS. That
    // is why callers can pass expressions such as new Uint8Array(...).
    return h_->eval_async("return await window.__SHELL_INTERNALS__.invoke(" + json(command).dump() +
                          ", " + args + ");");
  }
  template <class R>
  R on_main(std::function<R(platform::MainThread)> fn) {
    return *h_->app().on_main_sync<R>(std::move(fn));
  }
  AppHarness* h_ = nullptr;
};

TEST_F(CorePage, WindowQueriesDescribeTheMainWindow) {
  // The window as its built-in definition makes it.
  const config::WindowDefinition& definition = h_->app().config().windows.at(0);
  ASSERT_EQ(definition.label, "main");
  const json size = {{"width", definition.width}, {"height", definition.height}};
  // The queries are expected to describe the built-in definition exactly: its size at scale 1.0,
  // its title, and the single label "main".
  EXPECT_EQ(invoke("plugin:window|inner_size").value, size);
  EXPECT_EQ(invoke("plugin:window|scale_factor").value, 1.0);
  EXPECT_EQ(invoke("plugin:window|title", R"({"label":"main"})").value, definition.title);
  EXPECT_EQ(invoke("plugin:window|is_visible").value, true);
  EXPECT_EQ(invoke("plugin:window|get_all_windows").value, json({"main"}));
  json theme = invoke("plugin:window|theme").value;
  EXPECT_TRUE(theme == "light" || theme == "dark") << theme;
  json monitors = invoke("plugin:window|available_monitors").value;
  ASSERT_TRUE(monitors.is_array() && !monitors.empty()) << monitors;
  EXPECT_TRUE(monitors[0]["workArea"]["size"].contains("width"));
  EXPECT_EQ(invoke("plugin:webview|get_all_webviews").value,
            json::parse(R"([{"window_label":"main","label":"main"}])"));
  EXPECT_EQ(invoke("plugin:webview|webview_size").value, size);

  // An unknown label makes the command fail, with the message as the value.
  PageResult unknown = invoke("plugin:window|inner_size", R"({"label":"other"})");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "window not found");
}

TEST_F(CorePage, UnservedAndRefusedCommands) {
  // Commands the plugin does not serve fail with "Command <name> not found". window.print is
  // routed to plugin:webview|print and is refused by the access check instead.
  PageResult activity = invoke("plugin:window|activity_name");
  EXPECT_FALSE(activity.ok);
  EXPECT_EQ(activity.value, "Command activity_name not found");
  EXPECT_EQ(invoke("plugin:app|register_listener").value, "Command register_listener not found");
  PageResult print = h_->eval_async("return await window.print();");
  EXPECT_FALSE(print.ok);
  EXPECT_EQ(print.value, "Command plugin:webview|print not allowed by ACL");
}

TEST_F(CorePage, AppAndPathFromThePage) {
  const config::BuiltInConfiguration& config = h_->app().config();
  EXPECT_EQ(invoke("plugin:app|name").value, config.product_name);
  EXPECT_EQ(invoke("plugin:app|version").value, config.version.to_string());
  EXPECT_EQ(invoke("plugin:app|bundle_type").value, nullptr);
  // The path constants are exposed as a frozen property: neither writable nor configurable.
  EXPECT_EQ(h_->eval("JSON.stringify(window.__SHELL_INTERNALS__.plugins.path)"),
            R"("{\"sep\":\"/\",\"delimiter\":\":\"}")");
  EXPECT_EQ(h_->eval("const d = Object.getOwnPropertyDescriptor(window.__SHELL_INTERNALS__.plugins,"
                     " 'path'); [d.writable, d.configurable]"),
            "[false,false]");
  // The parts join to "/a/b/../c", which normalises to "/a/c".
  EXPECT_EQ(invoke("plugin:path|join", R"({"paths":["/a","b","../c"]})").value, "/a/c");
}

TEST_F(CorePage, ImagesLiveUntilClosed) {
  // A 2x1 image needs 2 * 1 * 4 = 8 RGBA bytes. The returned rid refers to it until
  // resources|close releases it.
  PageResult rid =
      invoke("plugin:image|new",
             "{rgba: new Uint8Array([1, 2, 3, 255, 4, 5, 6, 255]), width: 2, height: 1}");
  ASSERT_TRUE(rid.ok) << rid.value;
  const std::string id = rid.value.dump();
  PageResult pixels = h_->eval_async(
      "const b = await window.__SHELL_INTERNALS__.invoke('plugin:image|rgba', {rid: " + id +
      "}); return Array.from(new Uint8Array(b));");
  EXPECT_EQ(pixels.value, json({1, 2, 3, 255, 4, 5, 6, 255}));
  EXPECT_EQ(invoke("plugin:resources|close", "{rid: " + id + "}").value, nullptr);
  // After close the same rid is rejected as invalid.
  EXPECT_EQ(invoke("plugin:image|size", "{rid: " + id + "}").value,
            "resource id " + id + " is invalid");
}

// WM_HINTS' urgency flag (bit 8 of the first word), as the X server holds it.
bool x_urgent(unsigned long x11_id) {
  auto out = test_support::capture_output(
      {"xprop", "-id", std::to_string(x11_id), "-f", "WM_HINTS", "32i", "WM_HINTS"});
  std::smatch m;
  // As in the platform test, a failed run or an unmatched output counts as not urgent.
  if (!out || !std::regex_search(*out, m, std::regex(R"(= (-?\d+))"))) return false;
  return (std::stol(m[1]) & (1L << 8)) != 0;
}

TEST_F(CorePage, CriticalAttentionFlagsTheWindowForTheDesktop) {
  if (!test_support::program_available("xprop")) PIVLO_SKIP_WITHOUT_DISPLAY("xprop not installed");
  // Another window takes the focus: the desktop does not flag a window the user looks at.
  std::shared_ptr<platform::Window> other;
  // Opens a 200x100 ephemeral window and focuses it so that main loses focus. It also returns
  // main's X id for xprop.
  unsigned long main_id = on_main<unsigned long>([&](platform::MainThread main) {
    platform::WindowSpec spec;
    spec.label = "focus-thief";
    spec.width = 200;
    spec.height = 100;
    spec.ephemeral = true;
    other = h_->app().backend().create_window(main, spec, {});
    other->set_focus(main);
    return platform::gtk::testing::x11_window_id(main, *h_->app().window(main, "main"));
  });
  auto main_focused = [&] {
    return on_main<bool>([&](platform::MainThread main) {
      return h_->app().window(main, "main")->is_focused(main);
    });
  };
  // Polls for up to 200 x 10ms = 2s for main to lose focus.
  for (int i = 0; i < 200 && main_focused(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(main_focused());

  // A null value sets no urgency.
  EXPECT_EQ(
      invoke("plugin:window|request_user_attention", R"({"label":"main","value":null})").value,
      nullptr);
  EXPECT_FALSE(x_urgent(main_id));
  // An unknown variant is rejected with the deserializer's message, listing the two accepted
  // types.
  PageResult bad = invoke("plugin:window|request_user_attention", R"({"value":{"type":"Loud"}})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value,
            "invalid args `value` for command `request_user_attention`: unknown variant \"Loud\", "
            "expected `Critical` or `Informational`");

  PageResult critical = invoke("plugin:window|request_user_attention",
                               R"({"label":"main","value":{"type":"Critical"}})");
  EXPECT_TRUE(critical.ok) << critical.value;
  EXPECT_EQ(critical.value, nullptr);
  bool urgent = false;
  // Polls for up to 100 x 20ms = 2s, since the hint reaches the X server asynchronously.
  for (int i = 0; i < 100 && !(urgent = x_urgent(main_id)); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(urgent);
  // A later null leaves the request standing.
  invoke("plugin:window|request_user_attention", R"({"value":null})");
  EXPECT_TRUE(x_urgent(main_id));

  // Drops the extra window and refocuses main, so later tests on the shared harness start with
  // main focused.
  on_main<bool>([&](platform::MainThread main) {
    other.reset();
    h_->app().window(main, "main")->set_focus(main);
    return true;
  });
}

}  // namespace
}  // namespace pivlo::services::core

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The harness factory runs once and its result is stored in g_harness for all tests.
  return pivlo::test_support::run_all_tests_in_harness(
      pivlo::services::core::g_harness, [] { return pivlo::test_support::AppHarness::create(); });
}
