// The web view: document-start scripts, window.ipc and its message handler, navigation
// decisions, script evaluation.
#include "gtk_fixture.h"

namespace pivlo::platform {
namespace {

using namespace std::chrono_literals;
using test_support::evaluate;
using test_support::load_and_wait;
using test_support::on_main;
using test_support::run_until;

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = shared_backend();
    if (!backend_) PIVLO_SKIP_WITHOUT_DISPLAY("no display (run under xvfb-run)");
    server_ = start_server();
    ASSERT_TRUE(server_);
  }
  void TearDown() override {
    if (window_) close_window(*backend_, window_);
  }
  // The window's events are recorded in recorder_, which the tests read after running the loop.
  void open(WindowSpec spec) { window_ = open_window(*backend_, spec, recorder_); }
  std::expected<std::string, std::string> eval(const std::string& script) {
    return evaluate(*backend_, window_->webview(), script);
  }

  Backend* backend_ = nullptr;
  std::unique_ptr<loopback::LoopbackHttpServer> server_;
  Recorder recorder_;
  std::unique_ptr<Window> window_;
};

// Each script records what it saw; the page's own first script copies the record, proving the
// user scripts ran before any page script.
constexpr const char* kRecordScript =
    "window.__marks = (window.__marks || []).concat(['%s:' + document.readyState + ':' + "
    "document.scripts.length]);";

// Puts the name in place of the first "%s" in kRecordScript.
std::string record_script(const char* name) {
  std::string s = kRecordScript;
  s.replace(s.find("%s"), 2, name);
  return s;
}

TEST_F(WebViewTest, UserScriptsRunAtDocumentStartInTheTopFrameOnlyInOrder) {
  server_->serve("/", {200,
                       "text/html",
                       "<script>window.seenByPage = (window.__marks || []).slice();</script>"
                       "<iframe src='/frame'></iframe>",
                       {}});
  server_->serve("/frame", {200, "text/html", "<p>frame</p>", {}});
  WindowSpec spec = small_spec("main");
  spec.user_scripts = {record_script("first"), record_script("second")};
  open(spec);
  ASSERT_TRUE(load_and_wait(*backend_, window_->webview(), server_->url("/")));
  // Both user scripts ran in the listed order while the document was still loading and before any
  // script element existed.
  EXPECT_EQ(eval("window.seenByPage"), R"(["first:loading:0","second:loading:0"])");
  ASSERT_TRUE(test_support::wait_for_script(
      *backend_, window_->webview(),
      "frames.length === 1 && frames[0].document.readyState === 'complete'", "true"));
  // The frame has neither the user scripts' marks nor window.ipc, so both are injected into the
  // top frame only.
  EXPECT_EQ(eval("frames[0].__marks === undefined"), "true");
  EXPECT_EQ(eval("frames[0].ipc === undefined"), "true");
}

TEST_F(WebViewTest, IpcPostMessageReachesTheHandlerAndIpcIsFrozen) {
  server_->serve("/", {200, "text/html", "<p>ipc</p>", {}});
  open(small_spec("main"));
  ASSERT_TRUE(load_and_wait(*backend_, window_->webview(), server_->url("/")));
  // The second message checks that non-ASCII text arrives intact.
  EXPECT_EQ(eval("window.ipc.postMessage('{\"cmd\":\"hello\"}'); window.ipc.postMessage('é ✓'); 1"),
            "1");
  ASSERT_TRUE(run_until(*backend_, [&] { return recorder_.messages.size() == 2; }));
  EXPECT_EQ(recorder_.messages[0], R"({"cmd":"hello"})");
  EXPECT_EQ(recorder_.messages[1], "é ✓");

  // window.ipc is frozen, and its property on window can be neither written nor reconfigured.
  EXPECT_EQ(eval("Object.isFrozen(window.ipc)"), "true");
  EXPECT_EQ(eval("const d = Object.getOwnPropertyDescriptor(window, 'ipc');"
                 "[d.writable, d.configurable]"),
            "[false,false]");
  // Neither replacing the object nor its function takes effect.
  EXPECT_EQ(eval("const before = window.ipc; window.ipc = {postMessage() {}};"
                 "try { window.ipc.postMessage = null; } catch (e) {}"
                 "window.ipc === before && typeof window.ipc.postMessage"),
            "\"function\"");
  // A page that replaces window.webkit afterwards cannot redirect window.ipc.
  EXPECT_EQ(
      eval("try { window.webkit = undefined; } catch (e) {} window.ipc.postMessage('still'); 1"),
      "1");
  ASSERT_TRUE(run_until(*backend_, [&] { return recorder_.messages.size() == 3; }));
  EXPECT_EQ(recorder_.messages[2], "still");
}

TEST_F(WebViewTest, NavigationDecisionsCoverEveryFrameAndCancelKeepsThePage) {
  server_->serve("/", {200, "text/html", "<p>start</p>", {}});
  server_->serve("/frame", {200, "text/html", "<p>frame</p>", {}});
  server_->serve("/blocked", {200, "text/html", "<p>blocked</p>", {}});
  server_->serve("/popup", {200, "text/html", "<p>popup</p>", {}});
  // The recorder cancels any navigation whose address contains "/blocked".
  recorder_.cancel_containing = "/blocked";
  open(small_spec("main"));
  ASSERT_TRUE(load_and_wait(*backend_, window_->webview(), server_->url("/")));
  // The initial load is the first navigation the policy is asked about.
  EXPECT_EQ(recorder_.navigations.front(), server_->url("/"));
  EXPECT_EQ(recorder_.loads_finished, 1);

  // The state is set in the page before navigating. It survives only if the cancelled navigation
  // left the document in place.
  ASSERT_EQ(eval("window.state = 'kept'; location.href = '/blocked'; 1"), "1");
  ASSERT_TRUE(run_until(*backend_, [&] { return recorder_.navigations.size() >= 2; }));
  // The extra 300 ms gives a navigation that was not cancelled time to replace the page before the
  // checks.
  test_support::run_for(*backend_, 300ms);
  EXPECT_EQ(recorder_.navigations.back(), server_->url("/blocked"));
  EXPECT_EQ(eval("window.state"), "\"kept\"");
  on_main(*backend_,
          [&](MainThread m) { EXPECT_EQ(window_->webview().current_uri(m), server_->url("/")); });

  // A frame's navigation is asked too.
  ASSERT_EQ(eval("const f = document.createElement('iframe'); f.src = '/frame';"
                 "document.body.appendChild(f); 1"),
            "1");
  ASSERT_TRUE(run_until(*backend_, [&] {
    return std::find(recorder_.navigations.begin(), recorder_.navigations.end(),
                     server_->url("/frame")) != recorder_.navigations.end();
  }));

  // New windows never reach the policy and open nothing.
  const auto asked = recorder_.navigations.size();
  // window.open and a target=_blank link are both tried; neither may reach the policy or open
  // anything.
  ASSERT_EQ(eval("window.opened = window.open('/popup'); 1"), "1");
  ASSERT_EQ(eval("const a = document.createElement('a'); a.href = '/popup'; a.target = '_blank';"
                 "document.body.appendChild(a); a.click(); 1"),
            "1");
  test_support::run_for(*backend_, 500ms);
  EXPECT_EQ(recorder_.navigations.size(), asked);
  // window.open returns null because no window was created.
  EXPECT_EQ(eval("window.opened === null"), "true");
  EXPECT_EQ(eval("window.state"), "\"kept\"");
}

TEST_F(WebViewTest, EvaluationGivesJsonOrTheError) {
  server_->serve("/", {200, "text/html", "<p>eval</p>", {}});
  open(small_spec("main"));
  ASSERT_TRUE(load_and_wait(*backend_, window_->webview(), server_->url("/")));
  EXPECT_EQ(eval("({a: [1, 'two', null], b: true})"), R"({"a":[1,"two",null],"b":true})");
  // undefined has no JSON form and comes back as null.
  EXPECT_EQ(eval("undefined"), "null");
  auto failed = eval("throw new Error('boom')");
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("boom"), std::string::npos) << failed.error();
  // Fire-and-forget evaluation runs too.
  on_main(*backend_, [&](MainThread m) {
    window_->webview().evaluate_script(m, "window.ipc.postMessage('from evaluate_script')");
    // A script that does not parse fails silently, and the message from the first script still
    // arrives.
    window_->webview().evaluate_script(m, "this is not javascript");
  });
  ASSERT_TRUE(run_until(*backend_, [&] { return !recorder_.messages.empty(); }));
  EXPECT_EQ(recorder_.messages[0], "from evaluate_script");
}

TEST_F(WebViewTest, ViewGeometryIsInPhysicalPixelsBelowTheMenuBar) {
  server_->serve("/", {200, "text/html", "<p>geometry</p>", {}});
  on_main(*backend_, [&](MainThread m) {
    // The menu bar is set before the window opens, so the window is created with it above the
    // view.
    MenuBar menu;
    menu.submenus.push_back({"File",
                             std::nullopt,
                             true,
                             {{MenuAction::CloseWindow, "Close Window", "<Primary>w", true}}});
    backend_->set_menu_bar(m, menu);
  });
  open(small_spec("main"));
  ASSERT_TRUE(load_and_wait(*backend_, window_->webview(), server_->url("/")));
  on_main(*backend_, [&](MainThread m) {
    const double scale = window_->scale_factor(m);
    const auto position = window_->webview().position(m);
    const auto size = window_->webview().size(m);
    EXPECT_EQ(position.x, 0);
    EXPECT_GT(position.y, 0);  // the menu bar sits above the view
    // The view spans the full 400 logical pixels of width and ends at the 300 logical pixel
    // bottom, both scaled to physical pixels.
    EXPECT_EQ(size.width, 400 * scale);
    EXPECT_EQ(position.y + size.height, 300 * scale);
  });
  // The page itself sees CSS pixels, 400 wide whatever the scale factor.
  EXPECT_EQ(eval("innerWidth"), "400");
}

}  // namespace
}  // namespace pivlo::platform
