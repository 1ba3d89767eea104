// The program as a user meets it over days, under a display, with its production address on a
// loopback server here: website data (cookies included) kept across a restart, a start while
// the service is down that recovers by itself, and a web process that is killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "deeplink/child_process.h"
#include "loopback_http_server.h"
#include "support/display.h"
#include "support/private_home.h"
#include "url/url.h"
#include "web_process.h"

namespace pivlo {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

// Names the application's own data and cache folders under the private home, as checked at the end
// of the first test.
constexpr const char* kIdentifier = "io.pivlo.desktop.resilience-test";

// What the served page reports: one JSON object per load.
class Reports {
 public:
  void add(nlohmann::json report) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
    // Wakes every wait_from caller, and each one rechecks its own index.
    changed_.notify_all();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return reports_.size();
  }
  // The first report at index `from` or later.
  std::optional<nlohmann::json> wait_from(std::size_t from, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so a report added earlier is returned at once. The
    // reports are read by index, and none is removed.
    if (!changed_.wait_for(lock, timeout, [&] { return reports_.size() > from; }))
      return std::nullopt;
    return reports_[from];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> reports_;
};

// Returns the percent-decoded value of the first pair starting with key plus '='. For example,
// "/report?data=%7B%7D" with "data" gives "{}", and "dataset=x" does not match "data".
std::optional<std::string> query_value(const std::string& target, const std::string& key) {
  auto q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  const std::string query = target.substr(q + 1);
  std::size_t start = 0;
  // The bound includes query.size(), so an empty last pair, such as after a trailing '&', is still
  // examined before start passes the end.
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    if (pair.rfind(key + "=", 0) == 0) return url::percent_decode(pair.substr(key.size() + 1));
    start = end + 1;
  }
  return std::nullopt;
}

// Reads what the last run stored (cookies, local storage, IndexedDB), stores it all anew with a
// cookie that lasts a day and one for the session only, calls the bridge, then reports.
constexpr const char* kPage = R"(<!doctype html><title>resilience test page</title><script>
(async () => {
  const report = {href: location.href, token: Math.random().toString(36).slice(2)};
  try {
    const db = await new Promise((ok, no) => {
      const open = indexedDB.open('pivlo-test', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('kv');
      open.onsuccess = () => ok(open.result);
      open.onerror = () => no(open.error);
    });
    const stored = await new Promise(ok => {
      const get = db.transaction('kv').objectStore('kv').get('k');
      get.onsuccess = () => ok(get.result ?? null);
      get.onerror = () => ok(null);
    });
    report.seen = {cookie: document.cookie, local: localStorage.getItem('k'), idb: stored};
    localStorage.setItem('k', 'local-value');
    await new Promise(ok => {
      const t = db.transaction('kv', 'readwrite');
      t.objectStore('kv').put('idb-value', 'k');
      t.oncomplete = ok;
    });
    document.cookie = 'persistent=p1; max-age=86400; path=/';
    document.cookie = 'session=s1; path=/';
  } catch (e) {
    report.storage_error = String(e);
  }
  try {
    report.version = await window.__SHELL_INTERNALS__.invoke('plugin:app|version');
  } catch (e) {
    report.bridge_error = String(e);
  }
  fetch('/report?data=' + encodeURIComponent(JSON.stringify(report)));
})();
</script>)";

class ResilienceApp : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pages need a real display, so without DISPLAY the test is skipped rather than failed.
    if (std::getenv("DISPLAY") == nullptr) PIVLO_SKIP_WITHOUT_DISPLAY("needs a display (xvfb-run)");
    auto home = test_support::make_private_home("pivlo_resilience");
    home_ = std::move(home.path);
    env_ = std::move(home.env);
    // The trailing slash matches location.href of the page the server serves at "/".
    root_ = "http://127.0.0.1:" + std::to_string(TEST_APP_PORT) + "/";
  }
  void TearDown() override {
    // The app is released before the server it loads from, and the home folder is removed last.
    app_.reset();
    server_.reset();
    if (!home_.empty()) std::filesystem::remove_all(home_);
  }

  void start_server() {
    auto server = loopback::LoopbackHttpServer::start(
        TEST_APP_PORT,
        [this](const loopback::HttpRequest& request) -> std::optional<loopback::HttpResponse> {
          if (request.path == "/report") {
            auto data = query_value(request.target, "data");
            // Parsing with exceptions off keeps the server thread alive on bad data: invalid JSON
            // is stored as a discarded value, and a missing data parameter as null.
            reports_.add(nlohmann::json::parse(data.value_or("null"), nullptr, false));
            return loopback::HttpResponse{204, "text/plain", "", {}};
          }
          // Only "/" serves the page, and any other path is left to the server's own handling.
          if (request.path != "/") return std::nullopt;
          std::string cookies;
          // Either header spelling is accepted, and the last one found wins. A request without
          // cookies records "".
          for (const auto& [name, value] : request.headers)
            if (name == "Cookie" || name == "cookie") cookies = value;
          {
            std::lock_guard lock(cookie_mutex_);
            // One entry per page load, which the first test counts and compares with what the page
            // itself saw.
            request_cookies_.push_back(cookies);
          }
          // A cookie the page cannot see (HttpOnly) that lasts a day.
          return loopback::HttpResponse{
              200,
              "text/html; charset=utf-8",
              kPage,
              {{"Set-Cookie", "server=s2; Max-Age=86400; Path=/; HttpOnly"}}};
        });
    // ASSERT in a void helper only returns from it, and the calling test goes on to fail while
    // waiting for a report.
    ASSERT_TRUE(server.has_value()) << server.error();
    server_ = std::move(*server);
  }

  std::unique_ptr<ChildProcess> launch(std::vector<std::string> args = {}) {
    std::vector<std::string> argv{TEST_APP};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess::Options options;
    options.env = env_;
    // Every launch in a test writes to the same log, so log_count sees all runs of the program.
    options.output_file = home_ + "/app.log";
    auto child = std::make_unique<ChildProcess>(argv, options);
    EXPECT_TRUE(child->started());
    return child;
  }

  std::string app_log() {
    std::ifstream in(home_ + "/app.log");
    // A missing log reads as empty.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::size_t log_count(const std::string& text) {
    const std::string log = app_log();
    std::size_t n = 0;
    // Restarting the search at at + 1 counts overlapping matches, so "aaa" holds "aa" twice.
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  // The next report, once the page has loaded (and written its data).
  nlohmann::json next_report(std::chrono::milliseconds timeout = 60s) {
    // seen_ moves past this index even on a timeout, so the next call waits for a later report.
    auto report = reports_.wait_from(seen_++, timeout);
    EXPECT_TRUE(report.has_value()) << "no page report; log:\n" << app_log();
    // On a timeout the test goes on with a null report, whose fields then fail the checks that
    // follow.
    return report.value_or(nlohmann::json());
  }

  void quit() {
    app_->signal(SIGTERM);
    // A SIGTERM is expected to end the program cleanly with code 0 within 30 s.
    EXPECT_EQ(app_->wait_exit(30s), 0) << app_log();
  }

  std::string home_, root_;
  std::vector<std::string> env_;
  std::unique_ptr<loopback::LoopbackHttpServer> server_;
  std::unique_ptr<ChildProcess> app_;
  Reports reports_;
  std::size_t seen_ = 0;
  std::mutex cookie_mutex_;
  std::vector<std::string> request_cookies_;
};

// Splits a cookie string on "; " into a set, so order does not matter. For example, "server=s2;
// persistent=p1" gives {"persistent=p1", "server=s2"}, and "" gives an empty set.
std::set<std::string> cookie_set(const std::string& header) {
  std::set<std::string> cookies;
  std::size_t start = 0;
  while (start < header.size()) {
    auto end = header.find("; ", start);
    if (end == std::string::npos) end = header.size();
    cookies.insert(header.substr(start, end - start));
    start = end + 2;
  }
  return cookies;
}

TEST_F(ResilienceApp, WebsiteDataAndLastingCookiesSurviveARestartSessionCookiesDoNot) {
  start_server();
  app_ = launch();
  nlohmann::json first = next_report();
  // On the first run the fresh home holds nothing the page could read back.
  EXPECT_EQ(first["seen"], (nlohmann::json{{"cookie", ""}, {"local", nullptr}, {"idb", nullptr}}))
      << first.dump();
  // Quit right after the page stored everything, as a user may.
  quit();

  app_ = launch();
  nlohmann::json second = next_report();
  ASSERT_TRUE(second.contains("seen")) << second.dump();
  // document.cookie omits the HttpOnly server cookie, so only the page's lasting cookie shows. The
  // session cookie must not have outlived the quit.
  EXPECT_EQ(cookie_set(second["seen"]["cookie"].get<std::string>()),
            std::set<std::string>{"persistent=p1"})
      << "the lasting cookie is back, the session cookie gone";
  EXPECT_EQ(second["seen"]["local"], "local-value");
  EXPECT_EQ(second["seen"]["idb"], "idb-value");
  {
    std::lock_guard lock(cookie_mutex_);
    // Exactly one page load per run: the first sent no cookies, and the second sent both lasting
    // cookies, including the HttpOnly one.
    ASSERT_EQ(request_cookies_.size(), 2u);
    EXPECT_EQ(request_cookies_[0], "");
    EXPECT_EQ(cookie_set(request_cookies_[1]),
              (std::set<std::string>{"persistent=p1", "server=s2"}));
  }
  quit();

  // One folder of the application's own for the data and one for the caches, owner-only.
  for (const std::string& folder :
       {home_ + "/share/" + kIdentifier, home_ + "/cache/" + kIdentifier}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the permission bits are compared, so 0700 means owner-only.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_TRUE(
      std::filesystem::exists(home_ + "/share/" + std::string(kIdentifier) + "/cookies.sqlite"));
}

TEST_F(ResilienceApp, StartedWhileTheServiceIsDownItLoadsTheAddressOnceTheServiceIsBack) {
  // The address that fails carries a sign-in link's query and fragment.
  app_ = launch({"pivlo://cb?code=offline#frag"});
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (log_count("showing the offline page") == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(100ms);
  ASSERT_GE(log_count("showing the offline page"), 1u) << app_log();
  // The offline page must not end the program.
  EXPECT_FALSE(app_->wait_exit(0ms).has_value());

  start_server();
  nlohmann::json report = next_report(45s);
  // After recovery the production address carries the query and fragment of the link the program
  // was started with.
  EXPECT_EQ(report["href"], root_ + "?code=offline#frag");
  EXPECT_EQ(report["version"], "1.6.5") << "the bridge works on the recovered page";
  quit();
}

TEST_F(ResilienceApp, KilledWebProcessIsReloadedWithAWorkingBridgeUntilItKeepsDying) {
  start_server();
  app_ = launch();
  nlohmann::json report = next_report();
  ASSERT_EQ(report["version"], "1.6.5") << report.dump();
  // The loop variable shadows kill(), which is why the call below uses ::kill.
  for (int kill = 1; kill <= 4; ++kill) {
    const auto processes = test_support::web_processes_of(app_->pid());
    ASSERT_FALSE(processes.empty()) << kill;
    for (pid_t pid : processes) ::kill(pid, SIGKILL);
    if (kill < 4) {
      nlohmann::json again = next_report();
      // Math.random gives each load a new token, so an equal token would mean no reload happened.
      EXPECT_NE(again["token"], report["token"]) << "a new page";
      EXPECT_EQ(again["href"], root_);
      EXPECT_EQ(again["version"], "1.6.5") << "the bridge works after the reload: " << again.dump();
      report = again;
    } else {
      // The fourth end within a minute: the offline page, and no reload.
      const auto end = std::chrono::steady_clock::now() + 20s;
      while (log_count("showing the offline page") == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(100ms);
      EXPECT_EQ(log_count("showing the offline page"), 1u) << app_log();
      // Uses seen_ without advancing it, so it only checks that no further report arrives within 3
      // s.
      EXPECT_FALSE(reports_.wait_from(seen_, 3s).has_value()) << "reloaded a fourth time";
    }
  }
  // Exactly three reloads, one for each of the first three kills.
  EXPECT_EQ(log_count("reloading"), 3u) << app_log();
  EXPECT_FALSE(app_->wait_exit(0ms).has_value()) << "the program runs on";
  quit();
}

}  // namespace
}  // namespace pivlo
