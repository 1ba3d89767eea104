// The window plugin's drag-region page script in the real web engine: which presses on which
// elements reach the window commands, and what happens to the event.
// Run under a display: xvfb-run -a dbus-run-session -- ctest -L gui
#include <nlohmann/json.hpp>

#include "core_test_host.h"
#include "gtk_fixture.h"
#include "services/core/plugins.h"

namespace pivlo::services::core {
namespace {

using nlohmann::json;
using test_support::evaluate;
using test_support::load_and_wait;

// Stands in for the bridge: records the commands the script invokes.
constexpr const char* kRecordingBridge =
    "window.__calls = [];"
    "window.__SHELL_INTERNALS__ = { plugins: {}, invoke(cmd, args) {"
    "  window.__calls.push(cmd); return Promise.resolve(null); } };";

constexpr const char* kPage = R"(<!doctype html>
<div id="bar" data-shell-drag-region>
  <span id="title">Title</span>
  <button id="button">B</button>
  <div id="role" role="button" data-shell-drag-region>r</div>
  <div id="deep" data-shell-drag-region="deep"><span id="deepchild">x</span><a id="link" href="#">l</a>
    <div id="editable" contenteditable="true">e</div><div id="notEditable" contenteditable="false">n</div>
  </div>
  <div id="off" data-shell-drag-region="false"><div id="inner" data-shell-drag-region="true">i</div>
    <span id="offchild">o</span></div>
  <div id="tab" tabindex="0"><div id="intab" data-shell-drag-region>t</div></div>
  <div id="untabbable" tabindex="-1" data-shell-drag-region="deep"><span id="untabchild">u</span></div>
  <div id="odd" data-shell-drag-region="maybe"><span id="oddchild">w</span></div>
</div>
<script>
  window.__reachedWindow = 0;
  window.addEventListener('mousedown', () => { window.__reachedWindow += 1; });
  // Presses element `id`; returns [invoked commands, default prevented, reached window].
  function press(id, detail, button) {
    const before = window.__reachedWindow;
    const event = new MouseEvent('mousedown',
        { bubbles: true, composed: true, cancelable: true, button, detail });
    document.getElementById(id).dispatchEvent(event);
    return [window.__calls.splice(0), event.defaultPrevented, window.__reachedWindow > before];
  }
</script>)";

class DragRegions : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = platform::shared_backend();
    if (!backend_) PIVLO_SKIP_WITHOUT_DISPLAY("no display (run under xvfb-run)");
    server_ = platform::start_server();
    ASSERT_TRUE(server_);
    server_->serve("/", {200, "text/html", kPage, {}});
    // The window plugin's script, wrapped as every plugin script is.
    command::Plugin window = make_window_plugin(unused_host_);
    platform::WindowSpec spec = platform::small_spec("main");
    spec.user_scripts = {kRecordingBridge,
                         "(function () { " + window.page_scripts.at(0) + " })();"};
    window_ = platform::open_window(*backend_, spec, recorder_);
    ASSERT_TRUE(load_and_wait(*backend_, window_->webview(), server_->url("/")));
  }
  void TearDown() override {
    if (window_) platform::close_window(*backend_, window_);
  }
  json press(const std::string& id, int detail, int button = 0) {
    auto result = evaluate(*backend_, window_->webview(),
                           "press(" + json(id).dump() + ", " + std::to_string(detail) + ", " +
                               std::to_string(button) + ")");
    return result ? json::parse(*result) : json(result.error());
  }

  platform::Backend* backend_ = nullptr;
  std::unique_ptr<loopback::LoopbackHttpServer> server_;
  test::TestHost unused_host_;  // only the page script is used: the commands are never called
  platform::Recorder recorder_;
  std::unique_ptr<platform::Window> window_;
};

TEST_F(DragRegions, PressesOnDragRegions) {
  const json drag = {json::array({"plugin:window|start_dragging"}), true, false};
  const json maximize = {json::array({"plugin:window|internal_toggle_maximize"}), true, false};
  const json nothing = {json::array(), false, true};
  struct Case {
    const char* id;
    int detail;
    int button;
    const json& expected;
  };
  const Case cases[] = {
      {"bar", 1, 0, drag},
      {"bar", 2, 0, maximize},  // not macOS: the second press toggles at once
      {"bar", 3, 0, nothing},
      {"bar", 0, 0, nothing},
      {"bar", 1, 2, nothing},     // not the primary button
      {"title", 1, 0, nothing},   // a plain region only counts for direct hits
      {"button", 1, 0, nothing},  // clickable
      {"role", 1, 0, drag},       // marked itself: the mark wins over the role
      {"deepchild", 1, 0, drag},  // inside a deep region
      {"deepchild", 2, 0, maximize},
      {"link", 1, 0, nothing},  // clickable inside a deep region
      {"editable", 1, 0, nothing},
      {"notEditable", 1, 0, drag},  // contenteditable="false" is not clickable
      {"off", 1, 0, nothing},
      {"offchild", 1, 0, nothing},  // "false" blocks its subtree
      {"inner", 1, 0, drag},        // a direct hit decides before "false" above it
      {"tab", 1, 0, nothing},       // focusable
      {"intab", 1, 0, drag},
      {"untabchild", 1, 0, drag},   // tabindex -1 is not focusable by keyboard
      {"oddchild", 1, 0, nothing},  // unknown values are passed over
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " detail " + std::to_string(c.detail) + " button " +
                 std::to_string(c.button));
    EXPECT_EQ(press(c.id, c.detail, c.button), c.expected);
  }
}

}  // namespace
}  // namespace pivlo::services::core
