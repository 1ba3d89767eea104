// The page gets its keyboard shortcuts first: real key presses (xdotool, through the X server)
// into a window with the standard menu, on a page that handles some keys (preventDefault) and
// ignores others. What the page saw, and whether the menu acted.
#include <string>

#include "gtk_fixture.h"
#include "platform/gtk/testing.h"

namespace pivlo::platform {
namespace {

using namespace std::chrono_literals;
using test_support::evaluate;
using test_support::load_and_wait;
using test_support::on_main;
using test_support::run_for;
using test_support::run_until;
using test_support::wait_for_script;

MenuItem item(MenuAction action, std::string label, std::string accelerator,
              std::vector<std::string> alternates = {}) {
  return {action, std::move(label), std::move(accelerator), true, std::move(alternates)};
}

// The menu the application installs, as far as keys go.
MenuBar shortcut_menu() {
  MenuBar menu;
  menu.about = {"pivlo", "1.6.5", std::nullopt, {}};
  menu.submenus = {
      {"pivlo",
       std::nullopt,
       true,
       {item(MenuAction::Hide, "Hide pivlo", "<Primary>h"),
        item(MenuAction::Quit, "Quit pivlo", "<Primary>q")}},
      {"File", std::nullopt, true, {item(MenuAction::CloseWindow, "Close Window", "<Primary>w")}},
      {"Edit",
       std::nullopt,
       true,
       {item(MenuAction::Undo, "Undo", "<Primary>z"),
        item(MenuAction::SelectAll, "Select All", "<Primary>a")}},
      {"View",
       std::nullopt,
       true,
       {item(MenuAction::Reload, "Reload", "<Primary>r"),
        item(MenuAction::ActualSize, "Actual Size", "<Primary>0"),
        item(MenuAction::ZoomIn, "Zoom In", "<Primary>plus", {"<Primary>equal"}),
        item(MenuAction::ZoomOut, "Zoom Out", "<Primary>minus")}},
  };
  return menu;
}

// Records every key the page sees; calls preventDefault() for the names in `handled`. A text
// field holds "Xabc": "abc" typed, then "X" typed before it, two steps that undo takes back one
// at a time.
constexpr const char* kPage = R"(<!doctype html><body style="margin:0">
<textarea id="t" style="width:300px;height:100px"></textarea>
<script>
window.token = Math.random();
window.seen = [];
window.handled = [];
addEventListener('keydown', (e) => {
  if (['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return;
  const name = (e.ctrlKey ? 'ctrl+' : '') + e.key.toLowerCase();
  seen.push(name);
  if (handled.includes(name)) e.preventDefault();
}, true);
const t = document.getElementById('t');
t.focus();
document.execCommand('insertText', false, 'abc');
t.setSelectionRange(0, 0);
document.execCommand('insertText', false, 'X');
</script>)";

enum class Effect {
  None,        // nothing but the page's own handling
  CloseAsked,  // the window's close request (Close Window)
  Hidden,      // the window taken off the screen (Hide)
  UndoOnce,    // the text field's last typing step taken back, once
  ZoomedIn,    // the page zoomed in one step
  ZoomedOut,
  Reloaded,  // the page loaded again
};

struct ShortcutCase {
  const char* name;
  const char* keys;   // for xdotool
  const char* seen;   // as the page names it
  bool page_handles;  // the page calls preventDefault()
  Effect menu;        // what happens when the page does not handle it
};

class KeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = shared_backend();
    if (!backend_) PIVLO_SKIP_WITHOUT_DISPLAY("no display (run under xvfb-run)");
    ASSERT_TRUE(test_support::program_available("xdotool"));
    server_ = start_server();
    ASSERT_TRUE(server_);
    server_->serve("/", {200, "text/html", kPage, {}});
    on_main(*backend_, [&](MainThread m) { backend_->set_menu_bar(m, shortcut_menu()); });
    recorder_.cancel_close = true;  // closing hides, as the application does
    WindowSpec spec = small_spec("main");
    window_ = open_window(*backend_, spec, recorder_);
    ASSERT_TRUE(load_and_wait(*backend_, window_->webview(), server_->url("/")));
    give_keyboard();
  }
  void TearDown() override {
    if (window_) close_window(*backend_, window_);
  }

  // Gives the window the X keyboard focus (there is no window manager) and the web view GTK's.
  void give_keyboard() {
    on_main(*backend_, [&](MainThread m) { window_->set_focus(m); });
    unsigned long id = 0;
    on_main(*backend_, [&](MainThread m) { id = gtk::testing::x11_window_id(m, *window_); });
    ASSERT_NE(id, 0u);
    auto focus =
        test_support::ChildProcess::start({"xdotool", "windowfocus", "--sync", std::to_string(id)});
    ASSERT_TRUE(focus.has_value());
    ASSERT_TRUE(run_until(*backend_, [&] { return focus->exited(); }));
    ASSERT_TRUE(run_until(*backend_, [&](MainThread m) { return window_->is_focused(m); }));
  }

  void press(const std::string& keys) {
    auto child = test_support::ChildProcess::start({"xdotool", "key", "--clearmodifiers", keys});
    ASSERT_TRUE(child.has_value());
    ASSERT_TRUE(run_until(*backend_, [&] { return child->exited(); }));
  }

  std::string eval(const std::string& script) {
    auto value = evaluate(*backend_, window_->webview(), script);
    return value ? *value : "error: " + value.error();
  }

  Backend* backend_ = nullptr;
  std::unique_ptr<loopback::LoopbackHttpServer> server_;
  Recorder recorder_;
  std::unique_ptr<Window> window_;
};

class PageFirstKeys : public KeyTest, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(PageFirstKeys, ThePageSeesTheKeyAndTheMenuActsOnlyWhenThePageLeftIt) {
  const ShortcutCase& c = GetParam();
  const std::string token = eval("window.token");
  const std::string width = eval("innerWidth");
  ASSERT_EQ(eval(std::string("handled = ") +
                 (c.page_handles ? "['" + std::string(c.seen) + "']" : std::string("[]")) +
                 "; handled.length"),
            c.page_handles ? "1" : "0");
  const int loads_before = recorder_.loads_finished;

  press(c.keys);
  // The page saw the key exactly once, whatever happened next.
  const Effect expected = c.page_handles ? Effect::None : c.menu;
  if (expected == Effect::Reloaded) {
    ASSERT_TRUE(run_until(*backend_, [&] { return recorder_.loads_finished > loads_before; }));
    EXPECT_NE(eval("window.token"), token);
    return;
  }
  ASSERT_TRUE(wait_for_script(*backend_, window_->webview(), "seen.join(' ')",
                              "\"" + std::string(c.seen) + "\""))
      << eval("seen");
  // Time for a menu action that should not come.
  run_for(*backend_, 300ms);
  EXPECT_EQ(eval("seen.length"), "1");

  bool visible = true;
  on_main(*backend_, [&](MainThread m) { visible = window_->is_visible(m); });
  EXPECT_EQ(visible, expected != Effect::Hidden);
  EXPECT_EQ(recorder_.count<window_event::CloseRequested>(),
            expected == Effect::CloseAsked ? 1 : 0);
  EXPECT_EQ(recorder_.loads_finished, loads_before) << "reloaded";
  EXPECT_EQ(eval("window.token"), token);
  if (std::string(c.seen) == "ctrl+z") {
    EXPECT_EQ(eval("t.value"), expected == Effect::UndoOnce ? "\"abc\"" : "\"Xabc\"");
  }
  const int before = std::stoi(width);
  const int after = std::stoi(eval("innerWidth"));
  if (expected == Effect::ZoomedIn) {
    EXPECT_LT(after, before);
  } else if (expected == Effect::ZoomedOut) {
    EXPECT_GT(after, before);
  } else {
    EXPECT_EQ(after, before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shortcuts, PageFirstKeys,
    ::testing::Values(
        // No menu item: the page sees it either way.
        ShortcutCase{"CtrlB_Handled", "ctrl+b", "ctrl+b", true, Effect::None},
        ShortcutCase{"CtrlB_Ignored", "ctrl+b", "ctrl+b", false, Effect::None},
        // In a text field the engine's own editing undoes, once; the menu does not undo again.
        ShortcutCase{"CtrlZ_Handled", "ctrl+z", "ctrl+z", true, Effect::UndoOnce},
        ShortcutCase{"CtrlZ_Ignored", "ctrl+z", "ctrl+z", false, Effect::UndoOnce},
        ShortcutCase{"CtrlH_Handled", "ctrl+h", "ctrl+h", true, Effect::Hidden},
        ShortcutCase{"CtrlH_Ignored", "ctrl+h", "ctrl+h", false, Effect::Hidden},
        ShortcutCase{"CtrlW_Handled", "ctrl+w", "ctrl+w", true, Effect::CloseAsked},
        ShortcutCase{"CtrlW_Ignored", "ctrl+w", "ctrl+w", false, Effect::CloseAsked},
        ShortcutCase{"CtrlR_Handled", "ctrl+r", "ctrl+r", true, Effect::Reloaded},
        ShortcutCase{"CtrlR_Ignored", "ctrl+r", "ctrl+r", false, Effect::Reloaded},
        ShortcutCase{"CtrlEqual_Handled", "ctrl+equal", "ctrl+=", true, Effect::ZoomedIn},
        ShortcutCase{"CtrlEqual_Ignored", "ctrl+equal", "ctrl+=", false, Effect::ZoomedIn},
        ShortcutCase{"CtrlPlus_Handled", "ctrl+plus", "ctrl++", true, Effect::ZoomedIn},
        ShortcutCase{"CtrlPlus_Ignored", "ctrl+plus", "ctrl++", false, Effect::ZoomedIn},
        ShortcutCase{"CtrlMinus_Handled", "ctrl+minus", "ctrl+-", true, Effect::ZoomedOut},
        ShortcutCase{"CtrlMinus_Ignored", "ctrl+minus", "ctrl+-", false, Effect::ZoomedOut}),
    [](const auto& info) { return std::string(info.param.name); });

// When the menu took a key the page left, the keys after it still go to the page first.
TEST_F(KeyTest, AfterTheMenuActedTheNextKeysStillReachThePage) {
  press("ctrl+w");
  ASSERT_TRUE(
      run_until(*backend_, [&] { return recorder_.count<window_event::CloseRequested>() == 1; }));
  press("x");
  press("ctrl+b");
  ASSERT_TRUE(
      wait_for_script(*backend_, window_->webview(), "seen.join(' ')", "\"ctrl+w x ctrl+b\""))
      << eval("seen");
  EXPECT_EQ(eval("t.value"), "\"Xxabc\"");
}

// Zoom steps and their way back; Actual Size from any step.
TEST_F(KeyTest, ZoomStepsInAndOutAndBackToActualSize) {
  const std::string actual = eval("innerWidth");
  auto width_is = [&](const std::string& comparison) {
    return wait_for_script(*backend_, window_->webview(), "innerWidth " + comparison, "true");
  };
  press("ctrl+equal");
  ASSERT_TRUE(width_is("< " + actual));
  const std::string one_step = eval("innerWidth");
  press("ctrl+equal");
  ASSERT_TRUE(width_is("< " + one_step));
  press("ctrl+0");
  ASSERT_TRUE(width_is("=== " + actual));
  press("ctrl+minus");
  ASSERT_TRUE(width_is("> " + actual));
  EXPECT_EQ(eval("seen.join(' ')"), "\"ctrl+= ctrl+= ctrl+0 ctrl+-\"");
}

// Choosing the items with the pointer acts whatever the page does with keys.
TEST_F(KeyTest, ViewMenuItemsActWhenChosen) {
  ASSERT_EQ(eval("handled = ['ctrl+r', 'ctrl+=', 'ctrl+0']; handled.length"), "3");
  const std::string actual = eval("innerWidth");
  on_main(*backend_, [&](MainThread m) {
    ASSERT_TRUE(gtk::testing::activate_menu_item(m, *window_, "View/Zoom In"));
  });
  ASSERT_TRUE(wait_for_script(*backend_, window_->webview(), "innerWidth < " + actual, "true"));
  on_main(*backend_, [&](MainThread m) {
    ASSERT_TRUE(gtk::testing::activate_menu_item(m, *window_, "View/Actual Size"));
  });
  ASSERT_TRUE(wait_for_script(*backend_, window_->webview(), "innerWidth === " + actual, "true"));
  const std::string token = eval("window.token");
  const int loads = recorder_.loads_finished;
  on_main(*backend_, [&](MainThread m) {
    ASSERT_TRUE(gtk::testing::activate_menu_item(m, *window_, "View/Reload"));
  });
  ASSERT_TRUE(run_until(*backend_, [&] { return recorder_.loads_finished > loads; }));
  EXPECT_NE(eval("window.token"), token);
}

}  // namespace
}  // namespace pivlo::platform
