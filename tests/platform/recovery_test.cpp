// A window's page when the address cannot be loaded or the web process ends: the offline page
// of our own, tried again by itself (but never past a refused certificate), and reloads after
// a crash up to a bound. The real engine under a display; the back-off and the crash budget as
// plain values too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "deeplink/child_process.h"
#include "gtk_fixture.h"
#include "platform/gtk/page_recovery.h"
#include "web_process.h"

namespace pivlo::platform {
namespace {

using namespace std::chrono_literals;
using gtk::CrashBudget;
using gtk::PageTrouble;
using test_support::evaluate;
using test_support::run_until;

// retry_delay doubles from one second per attempt and is capped at 30: attempt 5 would be 32 and
// gives 30. Attempt 1000 shows that the cap still holds far past the table.
TEST(PageRecovery, BacksOffOneTwoFourUpToThirtySeconds) {
  const int expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
  for (int attempt = 0; attempt < 8; ++attempt)
    EXPECT_EQ(gtk::retry_delay(attempt).count(), expected[attempt]) << attempt;
  EXPECT_EQ(gtk::retry_delay(1000).count(), 30);
}

// At most three reloads fit in any minute counted from the oldest reload in the window, so reloads
// at t0, t0+1s and t0+2s use up the budget.
TEST(PageRecovery, ReloadsThreeTimesWithinAMinuteThenGivesUpUntilTheWindowMoves) {
  CrashBudget budget;
  const auto t0 = CrashBudget::Clock::now();
  EXPECT_TRUE(budget.allow_reload(t0));
  EXPECT_TRUE(budget.allow_reload(t0 + 1s));
  EXPECT_TRUE(budget.allow_reload(t0 + 2s));
  EXPECT_FALSE(budget.allow_reload(t0 + 3s));
  EXPECT_FALSE(budget.allow_reload(t0 + 59s));
  // A minute after the first reload, one more is allowed again.
  EXPECT_TRUE(budget.allow_reload(t0 + 60s));
  // The window now holds the reloads at t0+1s, t0+2s and t0+60s, which is three, so a fourth at
  // the same instant is refused.
  EXPECT_FALSE(budget.allow_reload(t0 + 60s));
}

// Every kind of trouble must yield the same safe page, with only the message differing.
TEST(PageRecovery, OfflinePageIsOurOwnEscapedHtmlWithARetryButton) {
  for (PageTrouble trouble : {PageTrouble::Unreachable, PageTrouble::NotSecure,
                              PageTrouble::Crashed, PageTrouble::OutOfMemory}) {
    // The name carries HTML specials: it must show up entity-escaped and never as a raw tag.
    const std::string html = gtk::offline_page_html("<pivlo & co>", trouble);
    EXPECT_NE(html.find("&lt;pivlo &amp; co&gt;"), std::string::npos);
    EXPECT_EQ(html.find("<pivlo"), std::string::npos) << "the name is escaped";
    EXPECT_NE(html.find(std::string(gtk::trouble_message(trouble))), std::string::npos);
    EXPECT_NE(html.find("id=\"retry\""), std::string::npos);
    // No "{{" may survive, so every placeholder in the page was filled.
    EXPECT_EQ(html.find("{{"), std::string::npos);
    // Nothing is fetched: no source attributes, no links, and a policy that forbids them.
    for (const char* remote : {"src=", "href=", "url(", "@import"})
      EXPECT_EQ(html.find(remote), std::string::npos) << remote;
    // The page's content security policy forbids every load, backing up the absence of source
    // attributes checked above.
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
  }
  EXPECT_NE(gtk::trouble_message(PageTrouble::NotSecure).find("not secure"), std::string::npos);
}

// A loopback port where nothing listens (until a server is started on it).
std::uint16_t closed_port() {
  // Binding to port 0 lets the kernel pick a free loopback port. It is read back with getsockname
  // and the socket is closed, so nothing listens there afterwards.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The probe gives a four-item JSON array: the app name, the message, whether a retry button
// exists, and the current address. Missing elements give null, so an ordinary page probes as
// [null, null, false, href].
constexpr const char* kOfflineProbe =
    "[document.getElementById('app-name')?.textContent ?? null, "
    "document.getElementById('message')?.textContent ?? null, "
    "!!document.getElementById('retry'), location.href]";

// Opens one window on the shared backend per test and reads the offline page through the probe
// script.
class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = shared_backend();
    // Without a display there is no backend, and the test is skipped.
    if (!backend_) PIVLO_SKIP_WITHOUT_DISPLAY("no display (run under xvfb-run)");
  }
  void TearDown() override {
    // The window is closed only if the test got as far as opening one.
    if (window_) close_window(*backend_, window_);
  }
  // app_name "pivlo" is the name the offline page shows, and it is what wait_offline waits for.
  void open(const std::string& uri) {
    WindowSpec spec = small_spec("main");
    spec.app_name = "pivlo";
    window_ = open_window(*backend_, spec, recorder_);
    test_support::on_main(*backend_,
                          [&](MainThread main) { window_->webview().load_uri(main, uri); });
  }
  std::string eval(const std::string& script) {
    auto result = evaluate(*backend_, window_->webview(), script);
    // A failed evaluation becomes text starting with "error: ", so a comparison against the
    // expected JSON fails and shows the reason.
    return result ? *result : "error: " + result.error();
  }
  // The offline page as the probe sees it, once it shows (or what shows at the deadline).
  nlohmann::json wait_offline(std::chrono::milliseconds timeout = 15s) {
    // The last probe result is kept so that at the deadline the caller's assertion prints what was
    // actually showing.
    nlohmann::json seen;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      seen = probe();
      // Polls every 100 ms until the first item of the probe is the app name, which only the
      // offline page has.
      if (seen.is_array() && seen[0] == "pivlo") break;
      test_support::run_for(*backend_, 100ms);
    }
    return seen;
  }
  nlohmann::json probe() {
    auto text = evaluate(*backend_, window_->webview(), kOfflineProbe);
    // Parsing with exceptions off turns non-JSON text into a discarded value instead of throwing.
    // An evaluation error is wrapped as a JSON string.
    return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json(text.error());
  }
  static nlohmann::json expected_probe(PageTrouble trouble, const std::string& uri) {
    // The expected address is the failed one, so the offline page must keep location.href on the
    // address the user asked for.
    return nlohmann::json::array({"pivlo", std::string(gtk::trouble_message(trouble)), true, uri});
  }

  Backend* backend_ = nullptr;
  Recorder recorder_;
  std::unique_ptr<Window> window_;
};

TEST_F(RecoveryTest, UnreachableAddressShowsTheOfflinePageAndLoadsItOnceTheServerIsBack) {
  const std::uint16_t port = closed_port();
  const std::string uri = "http://127.0.0.1:" + std::to_string(port) + "/app/page?x=1#part";
  open(uri);
  EXPECT_EQ(wait_offline(), expected_probe(PageTrouble::Unreachable, uri));
  // Showing the offline page must not count as a finished load of the page.
  EXPECT_EQ(recorder_.loads_finished, 0) << "the offline page is not the page loaded";

  // Nothing but the back-off brings the page: the server comes up on the same port.
  auto server = loopback::LoopbackHttpServer::start(port);
  ASSERT_TRUE(server.has_value()) << server.error();
  (*server)->serve("/app/page", {200, "text/html", "<title>app</title><p id=app>app</p>", {}});
  // 20 s leaves room for several back-off steps (1 + 2 + 4 + 8 = 15 s).
  ASSERT_TRUE(test_support::wait_for_script(
      *backend_, window_->webview(), "document.getElementById('app') !== null", "true", 20s));
  EXPECT_EQ(eval("location.href"), "\"" + uri + "\"") << "same path, query and fragment";
  // Recovery replaces the entry for the failed address instead of pushing a new one.
  EXPECT_EQ(eval("history.length"), "1") << "the failed address keeps its one entry";
  EXPECT_GE(recorder_.loads_finished, 1);
}

TEST_F(RecoveryTest, RetryButtonLoadsTheFailedAddressAgain) {
  const std::uint16_t port = closed_port();
  const std::string uri = "http://127.0.0.1:" + std::to_string(port) + "/?by=hand";
  open(uri);
  ASSERT_EQ(wait_offline(), expected_probe(PageTrouble::Unreachable, uri));
  auto server = loopback::LoopbackHttpServer::start(port);
  ASSERT_TRUE(server.has_value()) << server.error();
  (*server)->serve("/", {200, "text/html", "<p id=app>app</p>", {}});
  // The comma expression makes the script's result true, which evaluate can return as JSON.
  eval("document.getElementById('retry').click(), true");
  EXPECT_TRUE(test_support::wait_for_script(*backend_, window_->webview(),
                                            "document.getElementById('app') !== null", "true", 5s));
  EXPECT_EQ(eval("location.href"), "\"" + uri + "\"");
}

// A server whose certificate nobody vouches for: openssl's own test server.
class TlsServer {
 public:
  // Creates a self-signed certificate in a per-process temporary directory, then runs s_server on
  // the port with it. If openssl req does not exit with 0 within 30 s, server_ stays empty and
  // started() is false.
  explicit TlsServer(std::uint16_t port) {
    dir_ = std::filesystem::temp_directory_path() / ("pivlo_tls_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string key = dir_ + "/key.pem", cert = dir_ + "/cert.pem";
    testing::ChildProcess::Options quiet;
    quiet.output_file = dir_ + "/openssl.log";
    testing::ChildProcess made(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
         "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"},
        quiet);
    if (made.wait_exit(30s) != 0) return;
    server_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"/usr/bin/openssl", "s_server", "-quiet", "-accept",
                                 "127.0.0.1:" + std::to_string(port), "-cert", cert, "-key", key,
                                 "-www"},
        quiet);
  }
  ~TlsServer() {
    // The server is stopped before the directory holding its key and certificate is removed.
    server_.reset();  // killed
    std::filesystem::remove_all(dir_);
  }
  bool started() const { return server_ && server_->started(); }

 private:
  // The temporary directory holding the key, the certificate and openssl's log; removed on
  // destruction.
  std::string dir_;
  std::unique_ptr<testing::ChildProcess> server_;
};

// A certificate nobody vouches for is refused: the page shows NotSecure, and the back-off never
// applies to it.
TEST_F(RecoveryTest, RefusedCertificateShowsNotSecureAndIsNeverRetriedByItself) {
  const std::uint16_t port = closed_port();
  TlsServer tls(port);
  ASSERT_TRUE(tls.started());
  // Gives s_server time to bind before the page connects, so the failure is the certificate and
  // not an unreachable port.
  std::this_thread::sleep_for(500ms);  // s_server binds
  const std::string uri = "https://127.0.0.1:" + std::to_string(port) + "/secure";
  open(uri);
  ASSERT_EQ(wait_offline(), expected_probe(PageTrouble::NotSecure, uri));
  // Every retry passes through the navigation policy, so a change in this count after the wait
  // would mean a retry happened by itself.
  const std::size_t navigations = recorder_.navigations.size();
  // Four seconds covers the 1 s and 2 s back-off steps (1 + 2 = 3 s), so an automatic retry would
  // already have shown.
  test_support::run_for(*backend_, 4s);  // past the first two steps of the back-off
  EXPECT_EQ(recorder_.navigations.size(), navigations) << "tried again by itself";
  EXPECT_EQ(probe(), expected_probe(PageTrouble::NotSecure, uri));
  // By hand, the certificate is checked anew, and refused anew.
  eval("document.getElementById('retry').click(), true");
  test_support::run_for(*backend_, 2s);
  // The retry button does navigate, and the certificate is checked again.
  EXPECT_GT(recorder_.navigations.size(), navigations);
  EXPECT_EQ(probe(), expected_probe(PageTrouble::NotSecure, uri));
}

TEST_F(RecoveryTest, EndedWebProcessIsReloadedThreeTimesThenTheOfflinePageShows) {
  // Atomic because the test reads the count while the server's handler increments it.
  std::atomic<int> loads{0};
  auto server = loopback::LoopbackHttpServer::start(
      0, [&loads](const loopback::HttpRequest& request) -> std::optional<loopback::HttpResponse> {
        // Only requests for "/" count as page loads, so other fetches by the page do not disturb
        // the count.
        if (request.path != "/") return std::nullopt;
        ++loads;
        return loopback::HttpResponse{200, "text/html", "<p id=app>app</p>", {}};
      });
  ASSERT_TRUE(server.has_value());
  // The query and fragment check that a reload after a crash keeps the whole address.
  const std::string uri = (*server)->url("/") + "?q=1#f";
  open(uri);
  ASSERT_TRUE(test_support::wait_for_script(*backend_, window_->webview(),
                                            "document.getElementById('app') !== null", "true"));
  // The first three kills fall within the crash budget and reload the page. The fourth exceeds
  // three reloads in a minute, so the Crashed offline page shows instead.
  for (int kill = 1; kill <= 4; ++kill) {
    // The generation read before each kill must differ afterwards: both a reload and the offline
    // page replace the document.
    std::uint64_t generation = 0;
    test_support::on_main(*backend_, [&](MainThread main) {
      generation = window_->webview().document_generation(main);
    });
    // Every web process under this test process is killed, so the page's process is among them.
    const auto processes = test_support::web_processes_of(::getpid());
    ASSERT_FALSE(processes.empty());
    for (pid_t pid : processes) ::kill(pid, SIGKILL);
    const int before = loads.load();
    if (kill < 4) {
      ASSERT_TRUE(run_until(
          *backend_, [&] { return loads.load() > before; }, 15s))
          << kill;
      ASSERT_TRUE(test_support::wait_for_script(*backend_, window_->webview(),
                                                "document.getElementById('app') !== null", "true"));
      EXPECT_EQ(eval("location.href"), "\"" + uri + "\"");
    } else {
      EXPECT_EQ(wait_offline(), expected_probe(PageTrouble::Crashed, uri));
      // The page was never requested again once the budget was spent.
      EXPECT_EQ(loads.load(), before) << "no fourth reload";
    }
    test_support::on_main(*backend_, [&](MainThread main) {
      EXPECT_NE(window_->webview().document_generation(main), generation);
    });
  }
  // Retry by hand brings the page back.
  eval("document.getElementById('retry').click(), true");
  EXPECT_TRUE(test_support::wait_for_script(*backend_, window_->webview(),
                                            "document.getElementById('app') !== null", "true"));
}

}  // namespace
}  // namespace pivlo::platform
