// The whole program as a user meets it: started as a process under Xvfb on a
// page served on loopback, closed with Ctrl+W, brought back by starting it
// again, quit with Ctrl+Q or with `--quit` from outside; its window known to the
// desktop by the application identifier (X11 and Wayland); and a start-up whose
// built-in data is broken.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_http_server.h"
#include "notification_bus.h"
#include "process.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using pivlo::loopback::HttpRequest;
using pivlo::loopback::HttpResponse;
using pivlo::loopback::LoopbackHttpServer;
using pivlo::test_support::capture_output;

// Notifications go to a bus of the test's own, with a recording server on it.
const auto* const bus_environment =
    ::testing::AddGlobalTestEnvironment(new pivlo::services::testing::PrivateBus);

constexpr std::uint16_t kDevelopmentPort = 18474;  // the test build's development address
constexpr const char* kSocketPath = "/tmp/io_pivlo_desktop_test_si.sock";

// A started program whose standard error goes to a file.
class Program {
 public:
  // `unset`: names of environment variables the program does not get; `set`: NAME=value
  // entries it gets in addition.
  Program(const std::vector<std::string>& argv, const std::string& stderr_path,
          const std::vector<std::string>& unset = {}, const std::vector<std::string>& set = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      const bool dropped = std::any_of(unset.begin(), unset.end(), [&](const std::string& name) {
        return text.starts_with(name + "=");
      });
      if (!dropped) env.push_back(*entry);
    }
    for (const auto& entry : set) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status once the program ended within `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!status_ && std::chrono::steady_clock::now() < end) {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    return status_;
  }
  bool started() const { return pid_ > 0; }
  void signal(int number) { kill(pid_, number); }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = 30s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (predicate()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return predicate();
}

// The program keeps website data under the user's data and cache folders: these runs keep
// theirs in the test's temporary folder, not in the home of whoever runs the tests.
class PrivateDataFolders : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (base_ + "/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (base_ + "/cache").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(base_); }

 private:
  std::string base_ = ::testing::TempDir() + "pivlo_app_process_" + std::to_string(getpid());
};
const auto* const kPrivateDataFolders =
    ::testing::AddGlobalTestEnvironment(new PrivateDataFolders());

TEST(AppProcess, BrokenBuiltInDataEndsStartUpWithStatus101AndOneLine) {
  const std::string err = ::testing::TempDir() + "broken_context.err";
  Program app({PIVLO_BROKEN_APP}, err);
  ASSERT_TRUE(app.started());
  EXPECT_EQ(app.wait_exit(30s), 101);
  EXPECT_EQ(read_file(err), "the generated context panicked during creation\n");
}

// What the test page reports back to the server.
struct PageReports {
  std::mutex mutex;
  std::vector<std::string> paths;                          // every request, in order
  std::vector<std::pair<std::string, std::string>> beats;  // (token, href)

  size_t beat_count() {
    std::lock_guard lock(mutex);
    return beats.size();
  }
};

constexpr const char* kPage = R"(<!doctype html><title>page</title><body>test page<script>
window.token = Math.random().toString(36).slice(2);
function report() {
  fetch('/report?token=' + token + '&href=' + encodeURIComponent(location.href)).catch(() => {});
}
report();
setInterval(report, 250);
</script>)";

std::string query_value(const std::string& target, const std::string& key) {
  std::smatch match;
  if (std::regex_search(target, match, std::regex("[?&]" + key + "=([^&]*)"))) return match[1];
  return {};
}

std::string percent_decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The id of the top-level X window titled "pivlo" that has the main window's size.
std::optional<std::string> main_window_id() {
  auto tree = capture_output({"xwininfo", "-root", "-tree"});
  if (!tree) return std::nullopt;
  std::smatch match;
  std::regex line(R"((0x[0-9a-f]+) "pivlo": \([^)]*\)\s+(\d+)x(\d+))");
  for (auto it = std::sregex_iterator(tree->begin(), tree->end(), line);
       it != std::sregex_iterator(); ++it) {
    if (std::stoi((*it)[2]) >= 1024) return (*it)[1].str();
  }
  return std::nullopt;
}

std::string map_state(const std::string& id) {
  auto info = capture_output({"xwininfo", "-id", id});
  if (!info) return "gone";
  std::smatch match;
  if (std::regex_search(*info, match, std::regex("Map State: (\\w+)"))) return match[1];
  return "unknown";
}

TEST(AppProcess, OpensTheAddressHidesOnCloseComesBackOnRelaunchAndQuits) {
  ASSERT_TRUE(pivlo::test_support::program_available("xdotool"));
  unlink(kSocketPath);
  PageReports reports;
  auto server = LoopbackHttpServer::start(
      kDevelopmentPort, [&reports](const HttpRequest& request) -> std::optional<HttpResponse> {
        std::lock_guard lock(reports.mutex);
        reports.paths.push_back(request.path);
        if (request.path == "/") return HttpResponse{200, "text/html; charset=utf-8", kPage, {}};
        if (request.path == "/report") {
          reports.beats.emplace_back(query_value(request.target, "token"),
                                     percent_decode(query_value(request.target, "href")));
          return HttpResponse{204, "text/plain", "", {}};
        }
        return std::nullopt;
      });
  ASSERT_TRUE(server.has_value()) << server.error();

  const std::string err = ::testing::TempDir() + "app.err";
  Program app({PIVLO_TEST_APP}, err);
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(eventually([&] { return reports.beat_count() > 0; })) << read_file(err);

  std::string token;
  {
    std::lock_guard lock(reports.mutex);
    // The first page is the development address exactly; nothing is appended to it.
    EXPECT_EQ(reports.paths.front(), "/");
    EXPECT_EQ(std::count(reports.paths.begin(), reports.paths.end(), "/index.html"), 0);
    EXPECT_EQ(reports.beats.front().second, "http://127.0.0.1:18474/");
    token = reports.beats.front().first;
  }

  std::optional<std::string> id;
  ASSERT_TRUE(eventually([&] { return (id = main_window_id()).has_value(); }));
  auto geometry = capture_output({"xwininfo", "-id", *id});
  ASSERT_TRUE(geometry.has_value());
  EXPECT_NE(geometry->find("Width: 1400"), std::string::npos) << *geometry;
  EXPECT_NE(geometry->find("Height: 900"), std::string::npos) << *geometry;
  auto hints = capture_output({"xprop", "-id", *id, "WM_NORMAL_HINTS"});
  ASSERT_TRUE(hints.has_value());
  EXPECT_NE(hints->find("minimum size: 1024 by 700"), std::string::npos) << *hints;

  // Ctrl+W hides the window; the page goes on running.
  ASSERT_TRUE(capture_output({"xdotool", "windowfocus", "--sync", *id}).has_value());
  ASSERT_TRUE(capture_output({"xdotool", "key", "--clearmodifiers", "ctrl+w"}).has_value());
  ASSERT_TRUE(eventually([&] { return map_state(*id) == "IsUnMapped"; })) << map_state(*id);
  const size_t beats_when_hidden = reports.beat_count();
  EXPECT_TRUE(eventually([&] { return reports.beat_count() > beats_when_hidden; }))
      << "the hidden page stopped running";

  // Starting the program again hands over to this instance and brings the window back.
  const std::string second_err = ::testing::TempDir() + "second.err";
  Program second({PIVLO_TEST_APP}, second_err);
  EXPECT_EQ(second.wait_exit(30s), 0) << read_file(second_err);
  ASSERT_TRUE(eventually([&] { return map_state(*id) == "IsViewable"; })) << map_state(*id);
  const size_t beats_when_shown = reports.beat_count();
  ASSERT_TRUE(eventually([&] { return reports.beat_count() > beats_when_shown; }));
  {
    std::lock_guard lock(reports.mutex);
    EXPECT_EQ(reports.beats.back().first, token) << "the page was loaded again";
    EXPECT_EQ(std::count(reports.paths.begin(), reports.paths.end(), "/"), 1);
  }

  // Ctrl+Q quits; the single-instance socket goes with the process.
  ASSERT_TRUE(capture_output({"xdotool", "windowfocus", "--sync", *id}).has_value());
  ASSERT_TRUE(capture_output({"xdotool", "key", "--clearmodifiers", "ctrl+q"}).has_value());
  EXPECT_EQ(app.wait_exit(30s), 0) << read_file(err);
  struct stat st;
  EXPECT_NE(lstat(kSocketPath, &st), 0) << "the socket file is left behind";
}

// Started without standard input, output and error (as some launchers and daemons do), the
// program binds them to /dev/null first, so that no socket or pipe of its own takes those numbers
// and a diagnostic can never be written into one.
TEST(AppProcess, StartedWithoutStandardStreamsBindsThemToDevNull) {
  unlink(kSocketPath);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  char* argv[] = {const_cast<char*>(PIVLO_TEST_APP), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Once the single-instance socket is bound, the program has opened sockets of its own.
  struct stat st;
  const bool running = eventually([&] { return lstat(kSocketPath, &st) == 0; });
  std::vector<std::string> targets;
  for (int fd = 0; fd <= 2; ++fd) {
    char target[256] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    targets.push_back(n > 0 ? std::string(target, static_cast<size_t>(n)) : "<closed>");
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  unlink(kSocketPath);
  ASSERT_TRUE(running);
  EXPECT_EQ(targets, std::vector<std::string>({"/dev/null", "/dev/null", "/dev/null"}));
}

// A session that ends sends SIGTERM: the program quits as from the menu, so its exit hooks run.
TEST(AppProcess, TerminationSignalQuitsCleanly) {
  unlink(kSocketPath);
  auto server = LoopbackHttpServer::start(kDevelopmentPort, [](const HttpRequest&) {
    return std::optional<HttpResponse>(HttpResponse{200, "text/html", "<p>page</p>", {}});
  });
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::string err = ::testing::TempDir() + "term.err";
  Program app({PIVLO_TEST_APP}, err);
  ASSERT_TRUE(app.started());
  struct stat st;
  ASSERT_TRUE(eventually([&] { return lstat(kSocketPath, &st) == 0 && main_window_id(); }));
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(30s), 0) << read_file(err);
  EXPECT_NE(lstat(kSocketPath, &st), 0) << "the socket file is left behind";
}

// The desktop matches the window to the entry <identifier>.desktop by its class (StartupWMClass);
// the entry's Quit action runs `pivlo --quit`, which quits the running instance as its menu does.
TEST(AppProcess, WindowClassIsTheIdentifierAndQuitOptionQuitsTheRunningInstance) {
  unlink(kSocketPath);
  auto server = LoopbackHttpServer::start(kDevelopmentPort, [](const HttpRequest&) {
    return std::optional<HttpResponse>(HttpResponse{200, "text/html", "<p>page</p>", {}});
  });
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::string err = ::testing::TempDir() + "quit_target.err";
  Program app({PIVLO_TEST_APP}, err);
  ASSERT_TRUE(app.started());
  std::optional<std::string> id;
  struct stat st;
  ASSERT_TRUE(eventually([&] {
    return lstat(kSocketPath, &st) == 0 && (id = main_window_id()).has_value();
  })) << read_file(err);

  auto window_class = capture_output({"xprop", "-id", *id, "WM_CLASS"});
  ASSERT_TRUE(window_class.has_value());
  EXPECT_EQ(*window_class,
            "WM_CLASS(STRING) = \"io.pivlo.desktop.test\", \"io.pivlo.desktop.test\"\n");

  const std::string quit_err = ::testing::TempDir() + "quit.err";
  Program quit({PIVLO_TEST_APP, "--quit"}, quit_err);
  EXPECT_EQ(quit.wait_exit(30s), 0) << read_file(quit_err);
  EXPECT_EQ(read_file(quit_err), "");
  // It returns once the instance has let go of its socket, so a launch right after starts anew.
  EXPECT_NE(lstat(kSocketPath, &st), 0) << "the quit request returned too early";
  EXPECT_EQ(app.wait_exit(30s), 0) << read_file(err);
}

// Without a running instance there is nothing to quit: no display is opened (there is none to
// open here; a launch that tried would fail with status 101), no window, no socket.
TEST(AppProcess, QuitOptionWithoutARunningInstanceExitsAtOnce) {
  unlink(kSocketPath);
  const std::string err = ::testing::TempDir() + "quit_alone.err";
  Program quit({PIVLO_TEST_APP, "--quit"}, err, {"DISPLAY", "WAYLAND_DISPLAY"});
  ASSERT_TRUE(quit.started());
  EXPECT_EQ(quit.wait_exit(30s), 0) << read_file(err);
  EXPECT_EQ(read_file(err), "");
  struct stat st;
  EXPECT_NE(lstat(kSocketPath, &st), 0) << "a quit request must not become the running instance";
}

// Under Wayland the compositor matches the window to the desktop entry by its application id.
TEST(AppProcess, WaylandAppIdIsTheIdentifier) {
  if (!pivlo::test_support::program_available("weston"))
    GTEST_SKIP() << "no Wayland compositor (weston) to start";
  unlink(kSocketPath);
  char runtime_template[] = "/tmp/pivlo-wayland-XXXXXX";
  ASSERT_NE(mkdtemp(runtime_template), nullptr);
  const std::string runtime_dir = runtime_template;
  const std::string runtime = "XDG_RUNTIME_DIR=" + runtime_dir;
  Program compositor({"/usr/bin/weston", "--backend=headless-backend.so", "--socket=pivlo-test",
                      "--width=1600", "--height=1000", "--idle-time=0"},
                     ::testing::TempDir() + "weston.err", {}, {runtime});
  ASSERT_TRUE(compositor.started());
  struct stat st;
  ASSERT_TRUE(eventually([&] { return lstat((runtime_dir + "/pivlo-test").c_str(), &st) == 0; }))
      << read_file(::testing::TempDir() + "weston.err");

  // The client's side of the protocol, logged by libwayland, shows what the window asked for.
  const std::string err = ::testing::TempDir() + "wayland_app.err";
  Program app(
      {PIVLO_TEST_APP}, err, {"DISPLAY"},
      {runtime, "WAYLAND_DISPLAY=pivlo-test", "GDK_BACKEND=wayland", "WAYLAND_DEBUG=client"});
  ASSERT_TRUE(app.started());
  EXPECT_TRUE(eventually([&] {
    return read_file(err).find(R"(.set_app_id("io.pivlo.desktop.test"))") != std::string::npos;
  })) << "no xdg_toplevel.set_app_id with the identifier";

  const std::string quit_err = ::testing::TempDir() + "wayland_quit.err";
  Program quit({PIVLO_TEST_APP, "--quit"}, quit_err);
  EXPECT_EQ(quit.wait_exit(30s), 0) << read_file(quit_err);
  EXPECT_EQ(app.wait_exit(30s), 0);
  compositor.signal(SIGTERM);
  compositor.wait_exit(10s);
  std::filesystem::remove_all(runtime_dir);
}

}  // namespace

namespace {

// A page that reports, four times a second, whether its window is visible and focused (asked
// through the bridge), and posts a notification with __pivloNotify when the answer says so.
constexpr const char* kStatePage = R"(<!doctype html><title>page</title><body>state page<script>
window.token = Math.random().toString(36).slice(2);
const invoke = (cmd) => window.__SHELL_INTERNALS__.invoke(cmd, {}).catch(() => null);
async function report() {
  const visible = await invoke('plugin:window|is_visible');
  const focused = await invoke('plugin:window|is_focused');
  const answer = await fetch('/report?token=' + token + '&visible=' + visible + '&focused=' +
                             focused).then((r) => r.text()).catch(() => '');
  if (answer === 'notify') window.__pivloNotify('Deadline moved', 'Tom & Jerry <3');
}
report();
setInterval(report, 250);
</script>)";

struct StateBeat {
  std::string token;
  bool visible = false;
  bool focused = false;
};

class StatePage {
 public:
  StatePage() {
    auto server = LoopbackHttpServer::start(
        kDevelopmentPort, [this](const HttpRequest& request) -> std::optional<HttpResponse> {
          if (request.path == "/")
            return HttpResponse{200, "text/html; charset=utf-8", kStatePage, {}};
          if (request.path != "/report") return std::nullopt;
          std::lock_guard lock(mutex_);
          beats_.push_back({query_value(request.target, "token"),
                            query_value(request.target, "visible") == "true",
                            query_value(request.target, "focused") == "true"});
          return HttpResponse{
              200, "text/plain", std::exchange(ask_notify_, false) ? "notify" : "", {}};
        });
    if (server) server_ = std::move(*server);
  }
  bool started() const { return server_ != nullptr; }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return beats_.size();
  }
  // The first beat after the first `from` that satisfies `match`.
  bool beat_after(std::size_t from, const std::function<bool(const StateBeat&)>& match) {
    return eventually([&] {
      std::lock_guard lock(mutex_);
      for (std::size_t i = from; i < beats_.size(); ++i)
        if (match(beats_[i])) return true;
      return false;
    });
  }
  std::vector<std::string> tokens() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> all;
    for (const auto& beat : beats_)
      if (std::find(all.begin(), all.end(), beat.token) == all.end()) all.push_back(beat.token);
    return all;
  }
  // The page's next report is answered with "notify".
  void ask_for_notification() {
    std::lock_guard lock(mutex_);
    ask_notify_ = true;
  }

 private:
  std::mutex mutex_;
  std::vector<StateBeat> beats_;
  bool ask_notify_ = false;
  std::unique_ptr<LoopbackHttpServer> server_;
};

bool wayland_session() { return std::getenv("WAYLAND_DISPLAY") && !std::getenv("DISPLAY"); }

// Runs under X11 and under Wayland: a later launch that carries the desktop's activation token
// hands over (the token travels as one more argument) and the program and its page run on.
// Where the token goes is shown apart: single_instance_plugin_test (it is in force where the
// window comes forward), window_test (the window uses it once; under X11 as its user time) and
// xdg_activation_test (the Wayland request; Weston 10, the test compositor, offers none).
TEST(AppProcess, RelaunchWithAnActivationTokenHandsOverAndTheProgramRunsOn) {
  unlink(kSocketPath);
  StatePage page;
  ASSERT_TRUE(page.started());
  const std::string err = ::testing::TempDir() + "token.err";
  Program app({PIVLO_TEST_APP}, err);
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(page.beat_after(0, [](const StateBeat& b) { return b.visible; })) << read_file(err);

  const bool wayland = wayland_session();
  const std::string token = wayland ? "wayland-relaunch-token" : "pivlo-relaunch-7_TIME4242";
  const std::vector<std::string> env =
      wayland ? std::vector<std::string>{"XDG_ACTIVATION_TOKEN=" + token, "DESKTOP_STARTUP_ID="}
              : std::vector<std::string>{"DESKTOP_STARTUP_ID=" + token, "XDG_ACTIVATION_TOKEN="};
  const std::string second_err = ::testing::TempDir() + "token-second.err";
  Program second({PIVLO_TEST_APP}, second_err, {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}, env);
  EXPECT_EQ(second.wait_exit(30s), 0) << read_file(second_err);
  const std::size_t after = page.count();
  EXPECT_TRUE(page.beat_after(after, [](const StateBeat& b) { return b.visible; }));
  EXPECT_EQ(page.tokens().size(), 1u) << "the page was loaded again";

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(30s), 0) << read_file(err);
  struct stat st;
  EXPECT_NE(lstat(kSocketPath, &st), 0) << "the socket file is left behind";
}

// A page notification posted while the window is hidden (with __pivloNotify, which also asks for
// critical attention): that notification is what the user sees of the request, and clicking it
// brings the window back, shown and focused.
TEST(AppProcess, ClickOnAPageNotificationBringsTheHiddenWindowBack) {
  if (wayland_session()) GTEST_SKIP() << "hides the window with a key press (X11 input)";
  ASSERT_TRUE(pivlo::test_support::program_available("xdotool"));
  unlink(kSocketPath);
  pivlo::services::testing::NotificationServer notifications("app-click");
  ASSERT_TRUE(notifications.start());
  StatePage page;
  ASSERT_TRUE(page.started());
  const std::string err = ::testing::TempDir() + "click.err";
  Program app({PIVLO_TEST_APP}, err);
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(page.beat_after(0, [](const StateBeat& b) { return b.visible; })) << read_file(err);
  std::optional<std::string> id;
  ASSERT_TRUE(eventually([&] { return (id = main_window_id()).has_value(); }));

  ASSERT_TRUE(capture_output({"xdotool", "windowfocus", "--sync", *id}).has_value());
  ASSERT_TRUE(capture_output({"xdotool", "key", "--clearmodifiers", "ctrl+w"}).has_value());
  ASSERT_TRUE(eventually([&] { return map_state(*id) == "IsUnMapped"; })) << map_state(*id);
  ASSERT_TRUE(page.beat_after(page.count(), [](const StateBeat& b) { return !b.visible; }));

  page.ask_for_notification();
  ASSERT_TRUE(eventually([&] { return notifications.received().size() == 1; })) << read_file(err);
  const auto call = notifications.received()[0];
  EXPECT_EQ(call["summary"], "Deadline moved");
  EXPECT_EQ(call["body"], "Tom & Jerry <3");  // this server reads no markup
  // The attention request came with it; the notification already stands for it.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(notifications.received().size(), 1u);
  EXPECT_EQ(map_state(*id), "IsUnMapped");

  const std::size_t before_click = page.count();
  ASSERT_TRUE(notifications.click(call["id"].get<std::uint32_t>()));
  EXPECT_TRUE(eventually([&] { return map_state(*id) == "IsViewable"; })) << map_state(*id);
  EXPECT_TRUE(
      page.beat_after(before_click, [](const StateBeat& b) { return b.visible && b.focused; }));
  EXPECT_EQ(page.tokens().size(), 1u) << "the page was loaded again";

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(30s), 0) << read_file(err);
}

}  // namespace
