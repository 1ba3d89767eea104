// File drag and drop onto a web view, carried out for real: xdotool moves the X server's
// pointer from a GTK drag source (offering text/uri-list) onto the window, so GTK's XDND
// handling, the backend's interception and WebKit's (suppressed) drop target all take part.
#include <filesystem>
#include <fstream>

#include "gtk_fixture.h"
#include "platform/gtk/testing.h"

namespace pivlo::platform {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::evaluate;
using test_support::on_main;
using test_support::run_until;

class FileDragTest : public ::testing::Test {
 protected:
  // Both file names go into the drag offer, one containing a space; the page then loads from a
  // local server.
  void SetUp() override {
    backend_ = shared_backend();
    if (!backend_) PIVLO_SKIP_WITHOUT_DISPLAY("no display (run under xvfb-run)");
    if (!test_support::program_available("xdotool")) PIVLO_SKIP_WITHOUT_DISPLAY("xdotool missing");
    const auto dir = std::filesystem::path(::testing::TempDir()) / "pivlo-drag";
    std::filesystem::create_directories(dir);
    for (const char* name : {"first file.txt", "second.txt"}) {
      paths_.push_back((dir / name).string());
      std::ofstream(paths_.back()) << name;
    }
    server_ = start_server();
    // The script counts every dragenter, dragover and drop reaching the document, so any nonzero
    // count shows WebKit's drop target was reached.
    server_->serve("/", {200,
                         "text/html",
                         "<body style='margin:0;height:100vh'>drop here<script>"
                         "window.domDragEvents = 0;"
                         "for (const t of ['dragenter', 'dragover', 'drop'])"
                         "  document.addEventListener(t, () => { window.domDragEvents++; });"
                         "</script></body>",
                         {}});
    window_ = open_window(*backend_, small_spec("main"), recorder_);
    ASSERT_TRUE(test_support::load_and_wait(*backend_, window_->webview(), server_->url("/")));
    // Moving the window to the screen origin first makes screen and window coordinates agree, so
    // the view origin and scale read afterwards fit in_view.
    on_main(*backend_, [&](MainThread m) {
      gtk::testing::move_window(m, *window_, 0, 0);
      source_ = gtk::testing::make_file_drag_source(m, paths_, kSourceX, kSourceY, kSourceSize);
      view_origin_ = window_->webview().position(m);
      scale_ = window_->scale_factor(m);
    });
    // Gives the move and the new drag source time to take effect before xdotool starts.
    test_support::run_for(*backend_, 300ms);
  }
  void TearDown() override {
    // Without a backend SetUp skipped and nothing was made; the drag source is destroyed on the
    // main thread.
    if (!backend_) return;
    on_main(*backend_, [&](MainThread) { source_.reset(); });
    if (window_) close_window(*backend_, window_);
  }

  // Presses on the source, then follows `moves` (screen coordinates) and releases.
  void drag_through(const std::vector<std::pair<int, int>>& moves) {
    // A single xdotool run with chained commands, so the gaps between steps come from its sleeps
    // rather than process start-up.
    std::vector<std::string> argv = {"xdotool"};
    auto add = [&](std::initializer_list<std::string> words) {
      argv.insert(argv.end(), words.begin(), words.end());
    };
    // The source's centre, (490, 80).
    const int cx = kSourceX + kSourceSize / 2;
    const int cy = kSourceY + kSourceSize / 2;
    add({"mousemove", std::to_string(cx), std::to_string(cy), "sleep", "0.3", "mousedown", "1",
         "sleep", "0.2"});
    // Past GTK's drag threshold inside the source first.
    add({"mousemove", std::to_string(cx - 15), std::to_string(cy + 5), "sleep", "0.3"});
    for (const auto& [x, y] : moves) {
      // Each pause lets the move arrive as XDND motion before the next one.
      add({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.4"});
    }
    add({"mouseup", "1"});
    auto child = ChildProcess::start(argv);
    ASSERT_TRUE(child.has_value()) << child.error();
    // Runs the backend's loop while waiting, so GTK handles the drag the child produces; a
    // blocking wait would stall it. At most 30 s.
    run_until(
        *backend_, [&] { return child->exited(); }, 30s);
    EXPECT_EQ(child->wait(), 0);
    // Lets the drop and the events following it arrive after xdotool exits.
    test_support::run_for(*backend_, 500ms);
  }

  // Where a screen point lands in the web view, in the view's own (logical) units.
  DragPosition in_view(int x, int y) const {
    // view_origin_ is in physical pixels; dividing by the scale gives logical units, e.g. origin x
    // 20 at scale 2 is 10, so screen x 210 lands at 200. Valid only because the window sits at the
    // screen origin.
    return {x - static_cast<int>(view_origin_.x / scale_),
            y - static_cast<int>(view_origin_.y / scale_)};
  }

  // The drag source's square in screen coordinates.
  static constexpr int kSourceX = 450;
  static constexpr int kSourceY = 40;
  static constexpr int kSourceSize = 80;
  Backend* backend_ = nullptr;
  std::vector<std::string> paths_;
  std::unique_ptr<loopback::LoopbackHttpServer> server_;
  Recorder recorder_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<gtk::testing::FileDragSource> source_;
  PhysicalPosition view_origin_;
  double scale_ = 1;
};

// Reduces the recorded events to a sequence of kinds, folding each run of DragOver into one
// "over", since how many arrive depends on motion timing.
std::vector<std::string> drag_kinds(const Recorder& recorder) {
  std::vector<std::string> kinds;
  for (const auto& e : recorder.events) {
    if (std::holds_alternative<window_event::DragEnter>(e)) kinds.push_back("enter");
    if (std::holds_alternative<window_event::DragOver>(e)) {
      if (kinds.empty() || kinds.back() != "over") kinds.push_back("over");
    }
    if (std::holds_alternative<window_event::DragDrop>(e)) kinds.push_back("drop");
    if (std::holds_alternative<window_event::DragLeave>(e)) kinds.push_back("leave");
  }
  return kinds;
}

TEST_F(FileDragTest, DroppedFilesBecomeWindowEventsAndNeverReachThePage) {
  drag_through({{300, 150}, {200, 120}, {210, 130}});
  // Three moves inside the window give one enter, one run of overs and a drop, with no leave
  // before or after.
  EXPECT_EQ(drag_kinds(recorder_), (std::vector<std::string>{"enter", "over", "drop"}));
  const auto* enter = recorder_.last<window_event::DragEnter>();
  ASSERT_NE(enter, nullptr);
  EXPECT_EQ(enter->paths, paths_);
  const auto* drop = recorder_.last<window_event::DragDrop>();
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->paths, paths_);
  EXPECT_EQ(drop->position.x, in_view(210, 130).x);
  EXPECT_EQ(drop->position.y, in_view(210, 130).y);
  const auto* over = recorder_.last<window_event::DragOver>();
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(over->position.x, in_view(210, 130).x);

  // WebKit saw nothing: no DOM drag events, and the page did not navigate to the file.
  EXPECT_EQ(evaluate(*backend_, window_->webview(), "window.domDragEvents"), "0");
  // An unchanged URI shows the drop did not navigate the page to a file.
  on_main(*backend_,
          [&](MainThread m) { EXPECT_EQ(window_->webview().current_uri(m), server_->url("/")); });
}

TEST_F(FileDragTest, LeavingAndComingBackIsReported) {
  // In, out to the bare screen, in again and drop.
  drag_through({{300, 150}, {200, 120}, {600, 400}, {590, 420}, {150, 100}, {160, 110}});
  EXPECT_EQ(drag_kinds(recorder_),
            (std::vector<std::string>{"enter", "over", "leave", "enter", "over", "drop"}));
  const auto* drop = recorder_.last<window_event::DragDrop>();
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->paths, paths_);
  EXPECT_EQ(drop->position.x, in_view(160, 110).x);
  EXPECT_EQ(drop->position.y, in_view(160, 110).y);
}

}  // namespace
}  // namespace pivlo::platform
