// The whole program as a user meets it: started as a process under Xvfb on a
// page served on loopback, closed with Ctrl+W, brought back by starting it
// again, quit with Ctrl+Q; and a start-up whose built-in data is broken.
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
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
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
  // `env` entries ("NAME=value") are added to, or replace, the test's own environment.
  Program(const std::vector<std::string>& argv, const std::string& stderr_path,
          const std::vector<std::string>& env = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& extra) {
        return entry.substr(0, entry.find('=')) == extra.substr(0, extra.find('='));
      });
      if (!replaced) entries.push_back(entry);
    }
    entries.insert(entries.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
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
  Program second({PIVLO_TEST_APP}, second_err, env);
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
