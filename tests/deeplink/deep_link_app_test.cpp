// The application end to end, under a display: a test build whose production
// address is a loopback server here, started as a real process. The served
// page reports its address (and history length) back on every load, so the
// test sees where deep links send it. Launches go through the real
// single-instance socket, and once through the desktop (gio open and the
// desktop entry).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "display.h"
#include "loopback_http_server.h"
#include "private_home.h"
#include "services/single_instance/socket_path.h"
#include "url/url.h"

namespace pivlo {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

// The page reports on every load: its history length and its full address, percent-encoded so that
// the address's own '?', '&' and '#' stay inside the href value.
constexpr const char* kPage = R"(<!doctype html>
<title>pivlo deep-link test page</title>
<script>
  fetch('/report?len=' + history.length + '&href=' + encodeURIComponent(location.href));
</script>)";

struct Report {
  std::string href;
  int history_length = 0;
};

// Shared between the server's request handler, which adds, and the test thread, which waits.
// Reports build up across the whole suite, so each test reads count() before acting and searches
// only from that index.
class PageReports {
 public:
  void add(Report report) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
    changed_.notify_all();
  }
  // The first report at or after `from` whose address is `href`.
  std::optional<Report> wait_for(const std::string& href, std::size_t from,
                                 std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<Report> found;
    // The predicate rescans from `from` on every wake-up. When the timeout passes first, `found`
    // is still empty and nullopt is returned.
    changed_.wait_for(lock, timeout, [&] {
      for (std::size_t i = from; i < reports_.size(); ++i) {
        if (reports_[i].href == href) {
          found = reports_[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return reports_.size();
  }
  std::vector<std::string> hrefs() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> all;
    for (const auto& r : reports_) all.push_back(r.href);
    return all;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
};

// Returns the percent-decoded value of the first pair whose name is exactly `key`; matching on
// "key=" keeps "len" from matching a pair like "length=". Example: for "/report?len=1&href=x" and
// key "href", the first pair "len=1" fails and start moves to 6. The pair "href=x" then matches
// and gives "x". After the last pair, start is size + 1, so the loop ends.
std::optional<std::string> query_value(const std::string& target, const std::string& key) {
  auto q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string query = target.substr(q + 1);
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    if (pair.rfind(key + "=", 0) == 0) return url::percent_decode(pair.substr(key.size() + 1));
    start = end + 1;
  }
  return std::nullopt;
}

class DeepLinkApp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without a display no server is started, and SetUp skips every test.
    if (std::getenv("DISPLAY") == nullptr) return;
    auto server = loopback::LoopbackHttpServer::start(
        TEST_APP_PORT,
        [](const loopback::HttpRequest& request) -> std::optional<loopback::HttpResponse> {
          // This handler answers only /report; the page itself is registered at "/" below.
          if (request.path != "/report") return std::nullopt;
          Report report;
          // A report without href records an empty address, and one without len records a history
          // length of 0.
          report.href = query_value(request.target, "href").value_or("");
          report.history_length =
              std::atoi(query_value(request.target, "len").value_or("0").c_str());
          reports().add(report);
          return loopback::HttpResponse{200, "text/plain", "ok", {}};
        });
    ASSERT_TRUE(server.has_value()) << server.error();
    server_ = std::move(*server);
    server_->serve("/", loopback::HttpResponse{200, "text/html; charset=utf-8", kPage, {}});
  }
  static void TearDownTestSuite() { server_.reset(); }

  // A function-local static, so the capture-free handler lambda can reach the same store the tests
  // read.
  static PageReports& reports() {
    static PageReports all;
    return all;
  }

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) PIVLO_SKIP_WITHOUT_DISPLAY("needs a display (xvfb-run)");
    // Each test gets its own home directory and environment, which are removed in TearDown.
    auto home = test_support::make_private_home("pivlo_dl_app");
    home_ = std::move(home.path);
    env_ = std::move(home.env);
    // The test build's production address, so a link's query and fragment are expected to land on
    // this root.
    root_ = "http://127.0.0.1:" + std::to_string(TEST_APP_PORT) + "/";
  }
  void TearDown() override {
    app_.reset();  // killed: the next test's instance takes over the stale socket
    if (!home_.empty()) std::filesystem::remove_all(home_);
  }

  // Output goes to app.log in the test's home, which app_log() reads back into failure messages.
  std::unique_ptr<ChildProcess> launch(std::vector<std::string> args) {
    std::vector<std::string> argv{TEST_APP};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess::Options options;
    options.env = env_;
    options.output_file = home_ + "/app.log";
    auto child = std::make_unique<ChildProcess>(argv, options);
    EXPECT_TRUE(child->started());
    return child;
  }

  // Starts the first instance and waits until its page has loaded.
  void start_app(std::vector<std::string> args = {}, std::optional<std::string> first_page = {}) {
    // Taken before launching, so a load reported by an earlier test's instance is not mistaken for
    // this one.
    const std::size_t before = reports().count();
    app_ = launch(std::move(args));
    auto loaded = reports().wait_for(first_page.value_or(root_), before, 60s);
    ASSERT_TRUE(loaded.has_value())
        << "page never reported " << first_page.value_or(root_) << "; log: " << app_log();
  }

  std::string app_log() {
    std::ifstream in(home_ + "/app.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  static inline std::unique_ptr<loopback::LoopbackHttpServer> server_;
  std::string home_, root_;
  std::vector<std::string> env_;
  std::unique_ptr<ChildProcess> app_;
};

TEST_F(DeepLinkApp, LinkGivenAtFirstLaunchIsRoutedOnceReady) {
  // The link's query and fragment, "?code=first#start", are carried onto the root, and that
  // address must be the one the page reports.
  start_app({"pivlo://cb?code=first#start"}, root_ + "?code=first#start");
}

TEST_F(DeepLinkApp, SecondLaunchWithLinkExitsZeroAndReplacesThePageLocation) {
  start_app();
  const std::size_t before = reports().count();
  auto second = launch({"pivlo://cb?code=abc#x"});
  // The second instance finds the running one, hands its link over, and exits with status 0.
  EXPECT_EQ(second->wait_exit(20s), 0);
  auto routed = reports().wait_for(root_ + "?code=abc#x", before, 30s);
  ASSERT_TRUE(routed.has_value()) << app_log();
  // Replaced, not pushed: the history holds one entry still.
  EXPECT_EQ(routed->history_length, 1);
  // A zero timeout polls once; nullopt means the first instance has not exited.
  EXPECT_FALSE(app_->wait_exit(0ms).has_value()) << "the first instance runs on";
}

TEST_F(DeepLinkApp, SecondLaunchWithoutLinkExitsZeroAndLeavesThePage) {
  start_app();
  const std::size_t before = reports().count();
  // A flag, an empty string and an https address, none of them a pivlo link.
  auto second = launch({"--not-a-link", "", "https://example.com/"});
  EXPECT_EQ(second->wait_exit(20s), 0);
  // Gives a wrongly triggered reload time to report before the count is compared.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(reports().count(), before) << "no reload";
  EXPECT_FALSE(app_->wait_exit(0ms).has_value());
}

TEST_F(DeepLinkApp, RunningInstanceOwnsAnOwnerOnlySocketAndRemovesItOnQuit) {
  start_app();
  // The socket path for the test build's identifier, the same one the running instance bound.
  const std::string path =
      services::single_instance::socket_path_for("io.pivlo.desktop.deeplink-test");
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Only the owner's read and write bits may be set: 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  app_->signal(SIGTERM);  // the orderly quit: the final exit event runs the exit hooks
  EXPECT_TRUE(app_->wait_exit(20s).has_value());
  // lstat must now fail, because the exit hooks unlinked the socket file.
  EXPECT_NE(::lstat(path.c_str(), &st), 0) << "socket file left behind";
}

TEST_F(DeepLinkApp, LinkOpenedThroughTheDesktopReachesTheRunningInstance) {
  // The desktop entry as packaged, pointing at the test build, registered for this user.
  const std::string entry = home_ + "/io.pivlo.desktop.deeplink-test.desktop";
  {
    // %u passes the opened link as the program's single argument.
    std::ofstream out(entry);
    out << "[Desktop Entry]\nType=Application\nName=pivlo test\nExec=\"" << TEST_APP
        << "\" %u\nTerminal=false\nMimeType=x-scheme-handler/pivlo;\n";
  }
  ChildProcess::Options options;
  options.env = env_;
  options.output_file = home_ + "/register.log";
  // Registers the entry as this user's handler for the pivlo scheme before the app starts.
  ChildProcess reg({"/bin/sh", REGISTER_SCHEME_SCRIPT, entry}, options);
  ASSERT_EQ(reg.wait_exit(20s), 0);

  start_app();
  const std::size_t before = reports().count();
  // gio open starts TEST_APP through the registered entry; that launch then hands its link to the
  // instance started above.
  ChildProcess open({"/usr/bin/gio", "open", "pivlo://cb?code=from-desktop"}, options);
  EXPECT_EQ(open.wait_exit(20s), 0);
  auto routed = reports().wait_for(root_ + "?code=from-desktop", before, 30s);
  ASSERT_TRUE(routed.has_value()) << app_log();
}

}  // namespace
}  // namespace pivlo
