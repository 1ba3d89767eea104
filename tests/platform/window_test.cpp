// Native windows as the desktop (the X server) sees them.
#include <regex>

#include "gtk_fixture.h"
#include "platform/gtk/testing.h"

namespace pivlo::platform {
namespace {

using namespace std::chrono_literals;
using test_support::capture_output;
using test_support::evaluate;
using test_support::on_main;
using test_support::run_until;

// Reads the X window id on the main thread, then runs xprop off it. If xprop cannot run, the
// result is "xprop failed: " plus the error instead of property text, so the callers' find()
// checks fail and their streamed message shows why.
std::string xprop(Backend& backend, Window& window, const std::string& property) {
  unsigned long id = 0;
  on_main(backend, [&](MainThread main) { id = gtk::testing::x11_window_id(main, window); });
  auto out = capture_output({"xprop", "-id", std::to_string(id), property});
  return out ? *out : "xprop failed: " + out.error();
}

// The urgency flag is bit 8 of WM_HINTS' first word; xprop prints the raw words with -f.
bool x_urgent(Backend& backend, Window& window) {
  // The window id has to be read inside on_main, but xprop runs as a separate process on the test
  // thread.
  unsigned long id = 0;
  on_main(backend, [&](MainThread main) { id = gtk::testing::x11_window_id(main, window); });
  auto out =
      capture_output({"xprop", "-id", std::to_string(id), "-f", "WM_HINTS", "32i", "WM_HINTS"});
  // If xprop fails, or WM_HINTS is missing and has no "= N" value, the window counts as not
  // urgent.
  if (!out) return false;
  std::smatch m;
  // With the 32i format xprop prints the words as signed decimals, and the first "= N" it finds is
  // the first word. For example, 259 & 256 = 256 is urgent, while 3 & 256 = 0 is not.
  if (!std::regex_search(*out, m, std::regex(R"(= (-?\d+))"))) return false;
  return (std::stol(m[1]) & (1L << 8)) != 0;
}

// Spec sizes are logical and inner_size is physical, so at scale 2 the expected width is 2800. The
// minimum size and the absence of a maximum are checked in the X hints, not through the window
// API.
TEST(Window, MainWindowOpensAt1400x900WithMinimumSize1024x700) {
  PIVLO_REQUIRE_BACKEND(backend);
  WindowSpec spec = small_spec("main");
  spec.width = 1400;
  spec.height = 900;
  spec.min_width = 1024;
  spec.min_height = 700;
  spec.title = "pivlo";
  spec.icon_width = 32;
  spec.icon_height = 32;
  // 32 * 32 pixels * 4 bytes of RGBA = 4096 bytes, every byte 0xff, matching icon_width and
  // icon_height.
  spec.icon_rgba.assign(32 * 32 * 4, 0xff);
  Recorder recorder;
  auto window = open_window(*backend, spec, recorder);
  ASSERT_TRUE(run_until(*backend, [&](MainThread m) { return window->is_visible(m); }));
  // Visibility alone is not enough; the extra 200ms lets the size and hints settle before they are
  // read back.
  test_support::run_for(*backend, 200ms);
  on_main(*backend, [&](MainThread m) {
    EXPECT_EQ(window->inner_size(m).width, 1400 * window->scale_factor(m));
    EXPECT_EQ(window->inner_size(m).height, 900 * window->scale_factor(m));
    EXPECT_EQ(window->title(m), "pivlo");
    EXPECT_TRUE(window->is_resizable(m));
    EXPECT_TRUE(window->is_decorated(m));
  });
  const std::string hints = xprop(*backend, *window, "WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("program specified minimum size: 1024 by 700"), std::string::npos) << hints;
  // Only a minimum was set, so no maximum may appear, or the window could not be resized beyond
  // some bound.
  EXPECT_EQ(hints.find("maximum size"), std::string::npos) << hints;
  const std::string icon = xprop(*backend, *window, "_NET_WM_ICON");
  EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon.substr(0, 200);
  close_window(*backend, window);
}

// The page counter proves the same document survives: 41 set before hiding, 42 after the hidden
// increment, and still 42 once shown again.
TEST(Window, HidingKeepsThePageAndShowingBringsTheSamePageBack) {
  PIVLO_REQUIRE_BACKEND(backend);
  auto server = start_server();
  server->serve("/", {200, "text/html", "<p>page</p><script>window.counter = 0;</script>", {}});
  Recorder recorder;
  auto window = open_window(*backend, small_spec("main"), recorder);
  ASSERT_TRUE(test_support::load_and_wait(*backend, window->webview(), server->url("/")));
  // The trailing "; 1" makes the script's result the fixed "1" rather than the assigned value.
  ASSERT_EQ(evaluate(*backend, window->webview(), "window.counter = 41; 1"), "1");

  on_main(*backend, [&](MainThread m) { window->hide(m); });
  EXPECT_TRUE(run_until(*backend, [&](MainThread m) { return !window->is_visible(m); }));
  // The hidden page still runs script.
  EXPECT_EQ(evaluate(*backend, window->webview(), "++window.counter"), "42");

  on_main(*backend, [&](MainThread m) {
    window->show(m);
    window->set_focus(m);
  });
  EXPECT_TRUE(run_until(*backend, [&](MainThread m) { return window->is_visible(m); }));
  EXPECT_EQ(evaluate(*backend, window->webview(), "window.counter"), "42");
  // One finished load in total means neither hide nor show reloaded the page.
  EXPECT_EQ(recorder.loads_finished, 1);  // no reload
  close_window(*backend, window);
}

// set_focus is called in the same main-thread step as hide, and the window must stay hidden
// afterwards.
TEST(Window, SetFocusDoesNothingForAHiddenWindow) {
  PIVLO_REQUIRE_BACKEND(backend);
  Recorder recorder;
  auto window = open_window(*backend, small_spec("main"), recorder);
  ASSERT_TRUE(run_until(*backend, [&](MainThread m) { return window->is_visible(m); }));
  on_main(*backend, [&](MainThread m) {
    window->hide(m);
    window->set_focus(m);
  });
  // Waits so a window that set_focus wrongly re-showed would have time to become visible.
  test_support::run_for(*backend, 200ms);
  on_main(*backend, [&](MainThread m) { EXPECT_FALSE(window->is_visible(m)); });
  close_window(*backend, window);
}

// One close scenario: whether the recorder vetoes the request, and whether it arrives as a
// synthetic delete-event or through request_close.
struct CloseCase {
  const char* name;
  bool cancel;
  bool through_delete_event;  // the close button's path (WM_DELETE_WINDOW -> delete-event)
};

class CloseRequest : public ::testing::TestWithParam<CloseCase> {};

// In each of the four cases exactly one CloseRequested is recorded. A veto keeps the window shown;
// otherwise it is hidden and Destroyed fires once.
TEST_P(CloseRequest, CancelKeepsTheWindowOtherwiseItIsDestroyed) {
  PIVLO_REQUIRE_BACKEND(backend);
  const CloseCase& c = GetParam();
  Recorder recorder;
  // The recorder answers CloseRequested with this flag, which the cancel branch below relies on.
  recorder.cancel_close = c.cancel;
  auto window = open_window(*backend, small_spec("main"), recorder);
  ASSERT_TRUE(run_until(*backend, [&](MainThread m) { return window->is_visible(m); }));
  on_main(*backend, [&](MainThread m) {
    if (c.through_delete_event) {
      gtk::testing::send_delete_event(m, *window);
    } else {
      window->request_close(m);
    }
  });
  test_support::run_for(*backend, 200ms);
  EXPECT_EQ(recorder.count<window_event::CloseRequested>(), 1);
  on_main(*backend, [&](MainThread m) {
    if (c.cancel) {
      EXPECT_TRUE(window->is_visible(m));
      EXPECT_EQ(recorder.count<window_event::Destroyed>(), 0);
    } else {
      EXPECT_FALSE(window->is_visible(m));
      EXPECT_EQ(recorder.count<window_event::Destroyed>(), 1);
      // Operations on a destroyed window are harmless no-ops.
      window->show(m);
      window->request_close(m);
      EXPECT_FALSE(window->is_visible(m));
    }
  });
  // Still one request: show and request_close on the destroyed window raised no further
  // CloseRequested.
  EXPECT_EQ(recorder.count<window_event::CloseRequested>(), 1);
  close_window(*backend, window);
}

// The name lambda makes the instances end in /Cancelled, /NotCancelled, /CloseButtonCancelled and
// /CloseButtonNotCancelled.
INSTANTIATE_TEST_SUITE_P(Cases, CloseRequest,
                         ::testing::Values(CloseCase{"Cancelled", true, false},
                                           CloseCase{"NotCancelled", false, false},
                                           CloseCase{"CloseButtonCancelled", true, true},
                                           CloseCase{"CloseButtonNotCancelled", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Critical attention sets WM_HINTS urgency on the unfocused window a, leaves b unmarked, and is
// cleared once a takes the focus.
TEST(Window, CriticalAttentionFlagsTheWindowUntilItIsFocused) {
  PIVLO_REQUIRE_BACKEND(backend);
  Recorder recorder_a;
  Recorder recorder_b;
  auto a = open_window(*backend, small_spec("a"), recorder_a);
  WindowSpec spec_b = small_spec("b");
  spec_b.x = 200;
  auto b = open_window(*backend, spec_b, recorder_b);
  on_main(*backend, [&](MainThread m) { b->set_focus(m); });
  // Both conditions are needed: the urgency check below is only meaningful while a lacks focus.
  ASSERT_TRUE(
      run_until(*backend, [&](MainThread m) { return b->is_focused(m) && !a->is_focused(m); }));

  on_main(*backend, [&](MainThread m) { a->request_user_attention(m, AttentionKind::Critical); });
  test_support::run_for(*backend, 1500ms);  // longer than an informational request lasts
  EXPECT_TRUE(x_urgent(*backend, *a));
  EXPECT_FALSE(x_urgent(*backend, *b));

  on_main(*backend, [&](MainThread m) { a->set_focus(m); });
  ASSERT_TRUE(run_until(*backend, [&](MainThread m) { return a->is_focused(m); }));
  // Gives the cleared hint 100ms to reach the X server before xprop reads it.
  test_support::run_for(*backend, 100ms);
  EXPECT_FALSE(x_urgent(*backend, *a));
  EXPECT_GE(recorder_a.count<window_event::Focused>(), 1);
  close_window(*backend, a);
  close_window(*backend, b);
}

// Informational urgency is present after 100ms and gone after a further 1500ms, with no focus
// change in between.
TEST(Window, InformationalAttentionEndsByItself) {
  PIVLO_REQUIRE_BACKEND(backend);
  Recorder recorder_a;
  Recorder recorder_b;
  auto a = open_window(*backend, small_spec("a"), recorder_a);
  auto b = open_window(*backend, small_spec("b"), recorder_b);
  on_main(*backend, [&](MainThread m) { b->set_focus(m); });
  ASSERT_TRUE(run_until(*backend, [&](MainThread m) { return b->is_focused(m); }));
  on_main(*backend,
          [&](MainThread m) { a->request_user_attention(m, AttentionKind::Informational); });
  test_support::run_for(*backend, 100ms);
  EXPECT_TRUE(x_urgent(*backend, *a));
  test_support::run_for(*backend, 1500ms);
  EXPECT_FALSE(x_urgent(*backend, *a));
  close_window(*backend, a);
  close_window(*backend, b);
}

// A critical request on the window that already has focus never sets the urgency bit.
TEST(Window, FocusedWindowIsNotFlagged) {
  PIVLO_REQUIRE_BACKEND(backend);
  Recorder recorder;
  auto window = open_window(*backend, small_spec("main"), recorder);
  on_main(*backend, [&](MainThread m) { window->set_focus(m); });
  ASSERT_TRUE(run_until(*backend, [&](MainThread m) { return window->is_focused(m); }));
  on_main(*backend,
          [&](MainThread m) { window->request_user_attention(m, AttentionKind::Critical); });
  test_support::run_for(*backend, 100ms);
  EXPECT_FALSE(x_urgent(*backend, *window));
  close_window(*backend, window);
}

// Display-agnostic (these also run under Wayland): the desktop's activation token in force
// while a window is shown or focused is used by that show, once.
TEST(WindowActivation, ShowAndFocusUseTheTokenInForceOnce) {
  // Hides the window first, so the show inside the activated task is a real show that can spend
  // the token.
  PIVLO_REQUIRE_BACKEND(backend);
  Recorder recorder;
  auto window = open_window(*backend, small_spec("main"), recorder);
  ASSERT_TRUE(run_until(*backend, [&](MainThread m) { return window->is_visible(m); }));
  on_main(*backend, [&](MainThread m) { window->hide(m); });
  const std::string token = "pivlo-test-launch-1_TIME1000";
  std::vector<std::string> used;
  // post_activated runs the callback on the main thread with the token in force for that task
  // only.
  backend->post_activated(token, [&](MainThread m) {
    window->show(m);
    used.push_back(gtk::testing::last_activation_token(m, *window));
    window->show(m);  // the token is spent
    used.push_back(gtk::testing::last_activation_token(m, *window));
  });
  // This run_until overload takes no MainThread; it polls until both token reads have been pushed.
  ASSERT_TRUE(run_until(*backend, [&] { return used.size() == 2; }));
  // First show: the token; second show: "" because it was spent. Vector equality also checks the
  // order.
  EXPECT_EQ(used, (std::vector<std::string>{token, ""}));
  bool wayland = false;
  on_main(*backend, [&](MainThread m) { wayland = gtk::testing::on_wayland(m); });
  // X11: the startup id's time (the launch's user action) became the window's user time, by
  // which a window manager decides whether the window may take the focus.
  if (!wayland) {
    // On X11 the user time is read back from the X server after 200ms; on Wayland this part is
    // skipped.
    test_support::run_for(*backend, 200ms);
    const std::string user_time = xprop(*backend, *window, "_NET_WM_USER_TIME");
    // The token ends in "_TIME1000", so the expected user time is 1000.
    EXPECT_NE(user_time.find("= 1000"), std::string::npos) << user_time;
  }
  // Outside an activated task there is no token.
  on_main(*backend, [&](MainThread m) {
    window->set_focus(m);
    EXPECT_EQ(gtk::testing::last_activation_token(m, *window), "");
    EXPECT_TRUE(window->is_visible(m));
  });
  close_window(*backend, window);
}

// A critical request on a hidden window waits for the window; an informational one is let go.
TEST(WindowAttention, CriticalRequestOnAHiddenWindowWaitsUntilItIsShown) {
  // An informational request is not kept for a hidden window, a critical one is. Showing the
  // window clears the pending flag, and the request never shows the window by itself.
  PIVLO_REQUIRE_BACKEND(backend);
  Recorder recorder;
  auto window = open_window(*backend, small_spec("main"), recorder);
  ASSERT_TRUE(run_until(*backend, [&](MainThread m) { return window->is_visible(m); }));
  on_main(*backend, [&](MainThread m) {
    window->hide(m);
    window->request_user_attention(m, AttentionKind::Informational);
    EXPECT_FALSE(gtk::testing::wants_attention_while_hidden(m, *window));
    window->request_user_attention(m, AttentionKind::Critical);
    EXPECT_TRUE(gtk::testing::wants_attention_while_hidden(m, *window));
  });
  // After 200ms the pending request must still be there and the window still hidden.
  test_support::run_for(*backend, 200ms);
  on_main(*backend, [&](MainThread m) {
    EXPECT_FALSE(window->is_visible(m));  // the request does not show the window
    EXPECT_TRUE(gtk::testing::wants_attention_while_hidden(m, *window));
    window->show(m);
    EXPECT_FALSE(gtk::testing::wants_attention_while_hidden(m, *window));
  });
  EXPECT_TRUE(run_until(*backend, [&](MainThread m) { return window->is_visible(m); }));
  close_window(*backend, window);
}

// xdotool works in X pixels and the recorder sees physical pixels, so expected values are scaled:
// at scale 2, 500x350 becomes 1000x700.
TEST(Window, ResizeAndMoveAreReportedInPhysicalPixels) {
  PIVLO_REQUIRE_BACKEND(backend);
  Recorder recorder;
  auto window = open_window(*backend, small_spec("main"), recorder);
  ASSERT_TRUE(run_until(*backend, [&](MainThread m) { return window->is_visible(m); }));
  test_support::run_for(*backend, 200ms);
  unsigned long id = 0;
  double scale = 1;
  on_main(*backend, [&](MainThread m) {
    id = gtk::testing::x11_window_id(m, *window);
    scale = window->scale_factor(m);
  });
  // The window is resized outside the toolkit so the size change has to come back as an event.
  ASSERT_TRUE(capture_output({"xdotool", "windowsize", std::to_string(id), "500", "350"}));
  ASSERT_TRUE(
      run_until(*backend, [&] { return recorder.last<window_event::Resized>() != nullptr; }));
  const auto* resized = recorder.last<window_event::Resized>();
  EXPECT_EQ(resized->size.width, 500 * scale);
  EXPECT_EQ(resized->size.height, 350 * scale);

  ASSERT_TRUE(capture_output({"xdotool", "windowmove", std::to_string(id), "40", "30"}));
  // last<Moved>() is the newest Moved event; the test waits until at least one has arrived.
  ASSERT_TRUE(run_until(*backend, [&] { return recorder.last<window_event::Moved>() != nullptr; }));
  const auto* moved = recorder.last<window_event::Moved>();
  EXPECT_EQ(moved->position.x, 40 * scale);
  EXPECT_EQ(moved->position.y, 30 * scale);
  // The window's own queries must agree with the reported events.
  on_main(*backend, [&](MainThread m) {
    EXPECT_EQ(window->outer_position(m).x, 40 * scale);
    EXPECT_EQ(window->inner_size(m).width, 500 * scale);
  });
  close_window(*backend, window);
}

// Each change of the dark preference produces one ThemeChanged, and theme() follows it.
TEST(Window, ThemeFollowsTheDesktopSetting) {
  PIVLO_REQUIRE_BACKEND(backend);
  Recorder recorder;
  auto window = open_window(*backend, small_spec("main"), recorder);
  Theme before = Theme::Light;
  on_main(*backend, [&](MainThread m) {
    before = window->theme(m);
    gtk::testing::set_prefer_dark_theme(m, true);
  });
  EXPECT_EQ(before, Theme::Light);  // Xvfb's desktop: the default light theme
  ASSERT_TRUE(
      run_until(*backend, [&] { return recorder.last<window_event::ThemeChanged>() != nullptr; }));
  EXPECT_EQ(recorder.last<window_event::ThemeChanged>()->theme, Theme::Dark);
  on_main(*backend, [&](MainThread m) {
    EXPECT_EQ(window->theme(m), Theme::Dark);
    gtk::testing::set_prefer_dark_theme(m, false);
  });
  // Checked without waiting: the second event must already be recorded when on_main returns. The
  // count of 2 then rules out duplicate events.
  EXPECT_EQ(recorder.last<window_event::ThemeChanged>()->theme, Theme::Light);
  EXPECT_EQ(recorder.count<window_event::ThemeChanged>(), 2);
  close_window(*backend, window);
}

// Runs entirely on the main thread; optional results are checked before they are dereferenced.
TEST(Screen, MonitorsAndCursorAreReported) {
  PIVLO_REQUIRE_BACKEND(backend);
  on_main(*backend, [&](MainThread m) {
    const auto monitors = backend->available_monitors(m);
    ASSERT_FALSE(monitors.empty());
    const auto primary = backend->primary_monitor(m);
    ASSERT_TRUE(primary.has_value());
    EXPECT_GT(primary->size.width, 0);
    EXPECT_GE(primary->scale_factor, 1.0);
    // The work area lies inside the monitor, so it is never wider.
    EXPECT_LE(primary->work_area_size.width, primary->size.width);
    const auto at =
        backend->monitor_from_point(m, primary->position.x + 1, primary->position.y + 1);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->size.width, primary->size.width);
    // A point far outside every monitor yields no monitor at all.
    EXPECT_FALSE(backend->monitor_from_point(m, -100000, -100000).has_value());
    EXPECT_TRUE(backend->cursor_position(m).has_value());
  });
}

}  // namespace
}  // namespace pivlo::platform
