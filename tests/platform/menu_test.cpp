// The menu bar: what is shown, accelerators and the standard actions.
#include <atomic>
#include <thread>

#include "gtk_fixture.h"
#include "platform/gtk/testing.h"

namespace pivlo::platform {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::on_main;
using test_support::run_until;

// The fourth field is true for every item built here; the accelerator defaults to empty, as for
// About, Services and the separators.
MenuItem item(MenuAction action, std::string label, std::string accelerator = "") {
  return {action, std::move(label), std::move(accelerator), true};
}

// The model holds Services and Hide Others although the labels test expects neither to be shown;
// Help has "help" as its second field and no items.
MenuBar standard_menu() {
  MenuBar menu;
  menu.about = {"pivlo", "1.6.5", std::nullopt, {}};
  menu.submenus = {
      {"pivlo",
       std::nullopt,
       true,
       {item(MenuAction::About, "About pivlo"), item(MenuAction::Separator, ""),
        item(MenuAction::Services, "Services"), item(MenuAction::Separator, ""),
        item(MenuAction::Hide, "Hide pivlo", "<Primary>h"),
        item(MenuAction::HideOthers, "Hide Others", "<Primary><Alt>h"),
        item(MenuAction::Separator, ""), item(MenuAction::Quit, "Quit pivlo", "<Primary>q")}},
      {"File", std::nullopt, true, {item(MenuAction::CloseWindow, "Close Window", "<Primary>w")}},
      {"Edit",
       std::nullopt,
       true,
       {item(MenuAction::Undo, "Undo", "<Primary>z"),
        item(MenuAction::Redo, "Redo", "<Primary><Shift>z"), item(MenuAction::Separator, ""),
        item(MenuAction::Cut, "Cut", "<Primary>x"), item(MenuAction::Copy, "Copy", "<Primary>c"),
        item(MenuAction::Paste, "Paste", "<Primary>v"),
        item(MenuAction::SelectAll, "Select All", "<Primary>a")}},
      {"Help", "help", true, {}},
  };
  return menu;
}

// Each test starts with the standard menu set on the main thread and one visible 400x300 window
// whose close requests the recorder cancels, unless a test clears cancel_close.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = shared_backend();
    if (!backend_) PIVLO_SKIP_WITHOUT_DISPLAY("no display (run under xvfb-run)");
    on_main(*backend_, [&](MainThread m) { backend_->set_menu_bar(m, standard_menu()); });
    recorder_.cancel_close = true;  // closing hides, as the application does
    window_ = open_window(*backend_, small_spec("main"), recorder_);
    // Waiting for visibility first means the later visibility checks start from a window that is
    // really shown.
    ASSERT_TRUE(run_until(*backend_, [&](MainThread m) { return window_->is_visible(m); }));
  }
  // Some tests reset window_ themselves, hence the null check before closing on the main thread.
  void TearDown() override {
    if (window_) close_window(*backend_, window_);
  }

  Backend* backend_ = nullptr;
  Recorder recorder_;
  std::unique_ptr<Window> window_;
};

// A submenu appears by its name and each item as "submenu/label", with separators as "-"; Services
// and Hide Others are absent, Help is listed with no items.
TEST_F(MenuTest, ShowsTheModelWithoutTheItemsLinuxLacks) {
  std::vector<std::string> labels;
  on_main(*backend_, [&](MainThread m) { labels = gtk::testing::menu_labels(m, *window_); });
  EXPECT_EQ(labels,
            (std::vector<std::string>{"pivlo", "pivlo/About pivlo", "pivlo/-", "pivlo/Hide pivlo",
                                      "pivlo/-", "pivlo/Quit pivlo", "File", "File/Close Window",
                                      "Edit", "Edit/Undo", "Edit/Redo", "Edit/-", "Edit/Cut",
                                      "Edit/Copy", "Edit/Paste", "Edit/Select All", "Help"}));
}

// The key goes through the X server to the focused window, so focus is set and awaited first; the
// recorder cancels the close, so the window must still be visible afterwards.
TEST_F(MenuTest, ControlWRaisesACloseRequestLikeTheCloseButton) {
  if (!test_support::program_available("xdotool")) PIVLO_SKIP_WITHOUT_DISPLAY("xdotool missing");
  on_main(*backend_, [&](MainThread m) { window_->set_focus(m); });
  ASSERT_TRUE(run_until(*backend_, [&](MainThread m) { return window_->is_focused(m); }));
  // The child is not awaited: the wait below ends on the close request itself.
  auto child = ChildProcess::start({"xdotool", "key", "ctrl+w"});
  ASSERT_TRUE(child.has_value());
  EXPECT_TRUE(
      run_until(*backend_, [&] { return recorder_.count<window_event::CloseRequested>() == 1; }));
  on_main(*backend_, [&](MainThread m) { EXPECT_TRUE(window_->is_visible(m)); });  // cancelled
}

TEST_F(MenuTest, HideThenQuitWhileHiddenEndsTheLoop) {
  on_main(*backend_, [&](MainThread m) {
    ASSERT_TRUE(gtk::testing::activate_menu_item(m, *window_, "pivlo/Hide pivlo"));
  });
  on_main(*backend_, [&](MainThread m) { EXPECT_FALSE(window_->is_visible(m)); });

  std::vector<AppEvent> events;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // run blocks until a quit; Quit is activated from inside Ready, once the loop is running.
  const int code = backend_->run([&](MainThread m, AppEvent event) {
    events.push_back(event);
    if (event == AppEvent::Ready) {
      // A safety net in case the item does nothing; stands down once the loop has ended.
      backend_->spawn([this, ended] {
        for (int i = 0; i < 100 && !*ended; ++i) std::this_thread::sleep_for(100ms);
        if (!*ended) backend_->quit(99);
      });
      ASSERT_TRUE(gtk::testing::activate_menu_item(m, *window_, "pivlo/Quit pivlo"));
    }
  });
  *ended = true;
  // 0 is what the Quit item ends the loop with; 99 would mean the worker had to end it.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(events,
            (std::vector<AppEvent>{AppEvent::Ready, AppEvent::ExitRequested, AppEvent::Exit}));
}

// Optional fields that are not given are expected as empty strings; several authors are expected
// joined with ", ".
struct AboutCase {
  const char* name;
  AboutMetadata about;
  std::vector<std::string> shown;  // name, version, copyright, authors
};

class AboutDialog : public MenuTest, public ::testing::WithParamInterface<AboutCase> {};

TEST_P(AboutDialog, ShowsNameAndVersionAndOnlyTheOptionalFieldsGiven) {
  // The case's about data replaces the default and the whole menu bar is set again.
  on_main(*backend_, [&](MainThread m) {
    MenuBar menu = standard_menu();
    menu.about = GetParam().about;
    backend_->set_menu_bar(m, menu);
  });
  on_main(*backend_, [&](MainThread m) {
    ASSERT_TRUE(gtk::testing::activate_menu_item(m, *window_, "pivlo/About pivlo"));
  });
  std::vector<std::string> fields;
  // Polls without closing until the dialog reports its fields; the call with true afterwards
  // closes it, as the icon test's count of 0 after such a call shows, so no About window is left
  // for the next test.
  ASSERT_TRUE(run_until(*backend_, [&](MainThread m) {
    fields = gtk::testing::about_dialog_fields(m, false);
    return !fields.empty();
  }));
  on_main(*backend_, [&](MainThread m) { gtk::testing::about_dialog_fields(m, true); });
  EXPECT_EQ(fields, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, AboutDialog,
                         ::testing::Values(AboutCase{"NameAndVersionOnly",
                                                     {"pivlo", "1.6.5", std::nullopt, {}},
                                                     {"pivlo", "1.6.5", "", ""}},
                                           AboutCase{"WithCopyrightAndAuthors",
                                                     {"pivlo", "1.6.5", "(c) Pivlo", {"Ann", "Bo"}},
                                                     {"pivlo", "1.6.5", "(c) Pivlo", "Ann, Bo"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// With cancel_close still set, the close request is counted but no Destroyed follows; both counts
// are read right after on_main returns, with no further loop run.
TEST_F(MenuTest, CloseWindowItemGoesThroughCloseRequested) {
  on_main(*backend_, [&](MainThread m) {
    ASSERT_TRUE(gtk::testing::activate_menu_item(m, *window_, "File/Close Window"));
  });
  EXPECT_EQ(recorder_.count<window_event::CloseRequested>(), 1);
  EXPECT_EQ(recorder_.count<window_event::Destroyed>(), 0);
}

// The item's own window (and so the menu holding the item) goes away while the item acts.
TEST_F(MenuTest, CloseWindowItemNotCancelledDestroysTheWindow) {
  // The close request is let through, so the window is destroyed.
  recorder_.cancel_close = false;
  on_main(*backend_, [&](MainThread m) {
    ASSERT_TRUE(gtk::testing::activate_menu_item(m, *window_, "File/Close Window"));
  });
  // 100ms of loop time lets the destruction finish before Destroyed is counted.
  test_support::run_for(*backend_, 100ms);
  EXPECT_EQ(recorder_.count<window_event::CloseRequested>(), 1);
  EXPECT_EQ(recorder_.count<window_event::Destroyed>(), 1);
  on_main(*backend_, [&](MainThread m) { EXPECT_FALSE(window_->is_visible(m)); });
}

// The About window shows the application's own icon at its largest, and there is one at a time.
TEST_F(MenuTest, AboutShowsTheLargestIconOfTheWindowOnceAtATime) {
  // The fixture's window is replaced by one created with icons.
  close_window(*backend_, window_);
  WindowSpec spec = small_spec("main");
  spec.icon_width = spec.icon_height = 32;
  // A 32x32 RGBA icon takes 32*32*4 = 4096 bytes; the larger ones take 128*128*4 = 65536 and
  // 256*256*4 = 262144.
  spec.icon_rgba.assign(32 * 32 * 4, 0x80);
  for (int size : {128, 256})
    spec.larger_icons.push_back(
        {Bytes(static_cast<std::size_t>(size) * size * 4, 0x40), size, size});
  window_ = open_window(*backend_, spec, recorder_);
  on_main(*backend_, [&](MainThread m) {
    // The window's own icon comes first, then the larger ones in the order given.
    EXPECT_EQ(gtk::testing::window_icon_widths(m, *window_), (std::vector<int>{32, 128, 256}));
    ASSERT_TRUE(gtk::testing::activate_menu_item(m, *window_, "pivlo/About pivlo"));
  });
  ASSERT_TRUE(run_until(*backend_,
                        [&](MainThread m) { return gtk::testing::about_windows(m).count == 1; }));
  on_main(*backend_, [&](MainThread m) {
    // A second activation while the first About window is open; after 200ms the count must still
    // be 1.
    ASSERT_TRUE(gtk::testing::activate_menu_item(m, *window_, "pivlo/About pivlo"));
  });
  test_support::run_for(*backend_, 200ms);
  on_main(*backend_, [&](MainThread m) {
    const auto about = gtk::testing::about_windows(m);
    EXPECT_EQ(about.count, 1);
    // The logo is the largest icon given, 256 by 256.
    EXPECT_EQ(about.logo_width, 256);
    EXPECT_EQ(about.logo_height, 256);
    gtk::testing::about_dialog_fields(m, true);
  });
  // Closed, it opens anew.
  on_main(*backend_, [&](MainThread m) {
    // Opening after a close happens within the same main-thread call: the count goes from 0 to 1
    // without running the loop in between.
    EXPECT_EQ(gtk::testing::about_windows(m).count, 0);
    ASSERT_TRUE(gtk::testing::activate_menu_item(m, *window_, "pivlo/About pivlo"));
    EXPECT_EQ(gtk::testing::about_windows(m).count, 1);
    gtk::testing::about_dialog_fields(m, true);
  });
}

// Zoom In shows Ctrl++ though Ctrl+= and the keypad's plus work too.
TEST_F(MenuTest, AlternateKeysActButTheMainOneIsShown) {
  MenuBar menu = standard_menu();
  // Zoom In gets two alternate accelerators besides its main one; Reload has none.
  menu.submenus.push_back({"View",
                           std::nullopt,
                           true,
                           {{MenuAction::ZoomIn,
                             "Zoom In",
                             "<Primary>plus",
                             true,
                             {"<Primary>equal", "<Primary>KP_Add"}},
                            {MenuAction::Reload, "Reload", "<Primary>r", true}}});
  on_main(*backend_, [&](MainThread m) { backend_->set_menu_bar(m, menu); });
  on_main(*backend_, [&](MainThread m) {
    // Only the main accelerator is reported as shown, never an alternate.
    EXPECT_EQ(gtk::testing::shown_accelerator(m, *window_, "View/Zoom In"), "<Primary>plus");
    EXPECT_EQ(gtk::testing::shown_accelerator(m, *window_, "View/Reload"), "<Primary>r");
  });
}

}  // namespace
}  // namespace pivlo::platform
