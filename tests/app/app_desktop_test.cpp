// The whole program on a Linux desktop as a user meets it (Xvfb, a private session bus with a
// recording notification server): the page's keyboard shortcuts come before the menu's, and
// downloads land in the user's download folder and are announced.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

#include "app_program.h"
#include "loopback_http_server.h"
#include "notification_bus.h"
#include "process.h"

namespace {

using namespace std::chrono_literals;
using pivlo::loopback::HttpRequest;
using pivlo::loopback::HttpResponse;
using pivlo::loopback::LoopbackHttpServer;
using pivlo::services::testing::NotificationServer;
using pivlo::services::testing::PrivateBus;
using pivlo::test_support::capture_output;
using pivlo::test_support::Program;
namespace fs = std::filesystem;

constexpr std::uint16_t kDevelopmentPort = 18474;  // the test build's development address
constexpr const char* kSocketPath = "/tmp/io_pivlo_desktop_test_si.sock";

const auto* const kBus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// Reports every key it sees to the server (with each request for orders) and calls preventDefault()
// for the keys the server lists; starts the downloads the server asks for.
constexpr const char* kPage = R"(<!doctype html><title>page</title><body>
<textarea id="t"></textarea>
<script>
let handled = [];
const seen = [];
async function poll() {
  try {
    const orders = await (await fetch('/orders?seen=' + encodeURIComponent(seen.join(' ')) +
                                      '&handled=' + handled.length)).json();
    handled = orders.handled;
    for (const path of orders.downloads) {
      const a = document.createElement('a');
      a.href = path;
      a.download = path.slice(1);
      document.body.appendChild(a);
      a.click();
    }
  } catch (e) {}
  setTimeout(poll, 100);
}
poll();
addEventListener('keydown', (e) => {
  if (['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return;
  const name = (e.ctrlKey ? 'ctrl+' : '') + e.key.toLowerCase();
  if (handled.includes(name)) e.preventDefault();
  seen.push(name + ':' + e.defaultPrevented);
}, true);
</script>)";

constexpr const char* kCsv = "a,b\n1,2\n";

// The server's side of the page: what it should handle and download, and what it saw.
struct Page {
  std::mutex mutex;
  std::vector<std::string> handled;
  std::vector<std::string> downloads;  // handed out once
  std::vector<std::string> keys;       // "name:prevented"
  std::vector<std::string> log;        // the requests, for diagnostics
  std::size_t page_handles = 0;        // how many keys the page knows to handle

  std::string requests() {
    std::lock_guard lock(mutex);
    std::string out = "requests:";
    for (const auto& target : log) out += " " + target;
    return out + "\n";
  }

  std::optional<HttpResponse> answer(const HttpRequest& request) {
    std::lock_guard lock(mutex);
    if (request.path != "/orders") log.push_back(request.target);
    if (request.path == "/") return HttpResponse{200, "text/html; charset=utf-8", kPage, {}};
    if (request.path == "/orders") {
      page_handles = std::stoul("0" + value(request.target, "handled"));
      const std::string reported = decode(value(request.target, "seen"));
      keys.clear();
      std::istringstream words(reported);
      for (std::string word; words >> word;) keys.push_back(word);
      nlohmann::json orders{{"handled", handled}, {"downloads", downloads}};
      downloads.clear();
      return HttpResponse{200, "application/json", orders.dump(), {}};
    }
    if (request.path == "/export.csv")
      return HttpResponse{200, "text/csv", kCsv, {}};
    return std::nullopt;
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return keys;
  }
  std::size_t handled_by_page() {
    std::lock_guard lock(mutex);
    return page_handles;
  }
  void set_handled(std::vector<std::string> names) {
    std::lock_guard lock(mutex);
    handled = std::move(names);
  }
  void download(const std::string& path) {
    std::lock_guard lock(mutex);
    downloads.push_back(path);
  }

  static std::string value(const std::string& target, const std::string& key) {
    std::smatch match;
    if (std::regex_search(target, match, std::regex("[?&]" + key + "=([^&]*)"))) return match[1];
    return {};
  }
  static std::string decode(const std::string& text) {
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
};

template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = 30s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (predicate()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return predicate();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The id of the top-level X window titled "pivlo" that has the main window's size.
std::optional<std::string> main_window_id() {
  auto tree = capture_output({"xwininfo", "-root", "-tree"});
  if (!tree) return std::nullopt;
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

// Every file under `root`, for diagnostics.
std::string listing(const fs::path& root) {
  std::string out;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) out += entry.path().string() + "\n";
  return out;
}

class AppDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pivlo::test_support::program_available("xdotool"));
    unlink(kSocketPath);
    root_ = fs::path(::testing::TempDir()) /
            ("pivlo-desktop-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "config");
    auto server = LoopbackHttpServer::start(
        kDevelopmentPort, [this](const HttpRequest& request) { return page_.answer(request); });
    ASSERT_TRUE(server.has_value()) << server.error();
    server_ = std::move(*server);
  }
  void TearDown() override {
    app_.reset();
    server_.reset();
    fs::remove_all(root_);
  }

  void start() {
    err_ = (root_ / "app.err").string();
    app_ = std::make_unique<Program>(
        std::vector<std::string>{PIVLO_TEST_APP}, err_,
        std::map<std::string, std::string>{{"HOME", (root_ / "home").string()},
                                           {"XDG_CONFIG_HOME", (root_ / "config").string()},
                                           {"XDG_DATA_HOME", (root_ / "data").string()},
                                           {"XDG_CACHE_HOME", (root_ / "cache").string()}});
    ASSERT_TRUE(app_->started());
    ASSERT_TRUE(eventually([&] { return (id_ = main_window_id()).has_value(); }))
        << read_file(err_);
  }

  void focus() {
    ASSERT_TRUE(capture_output({"xdotool", "windowfocus", "--sync", *id_}).has_value());
  }
  void press(const std::string& keys) {
    ASSERT_TRUE(capture_output({"xdotool", "key", "--clearmodifiers", keys}).has_value());
  }

  fs::path root_;
  Page page_;
  std::unique_ptr<LoopbackHttpServer> server_;
  std::unique_ptr<Program> app_;
  std::string err_;
  std::optional<std::string> id_;
};

// Measured before: of Ctrl+B, Ctrl+Z and Ctrl+H the page saw only Ctrl+B; Ctrl+H hid the window.
TEST_F(AppDesktop, ThePageHandlesItsShortcutsFirstAndTheMenuTakesTheRest) {
  page_.set_handled({"ctrl+b", "ctrl+z", "ctrl+h", "ctrl+w", "ctrl+q"});
  start();
  ASSERT_TRUE(eventually([&] { return map_state(*id_) == "IsViewable"; }));
  ASSERT_TRUE(eventually([&] { return page_.handled_by_page() == 5; })) << read_file(err_);
  focus();
  for (const char* keys : {"ctrl+b", "ctrl+z", "ctrl+h", "ctrl+w", "ctrl+q"}) press(keys);
  const std::vector<std::string> handled{"ctrl+b:true", "ctrl+z:true", "ctrl+h:true", "ctrl+w:true",
                                         "ctrl+q:true"};
  ASSERT_TRUE(eventually([&] { return page_.seen().size() >= handled.size(); }))
      << page_.requests() << read_file(err_) << map_state(*id_);
  std::this_thread::sleep_for(500ms);  // time for a menu action that must not come
  EXPECT_EQ(page_.seen(), handled);
  EXPECT_EQ(map_state(*id_), "IsViewable");
  EXPECT_FALSE(app_->wait_exit(0ms).has_value()) << "the program ended";

  // Left to the menu: Ctrl+H hides the window, a second launch brings it back, Ctrl+Q quits.
  page_.set_handled({});
  ASSERT_TRUE(eventually([&] { return page_.handled_by_page() == 0; }));
  press("ctrl+h");
  ASSERT_TRUE(eventually([&] { return map_state(*id_) == "IsUnMapped"; })) << map_state(*id_);
  Program second({PIVLO_TEST_APP}, (root_ / "second.err").string());
  EXPECT_EQ(second.wait_exit(30s), 0);
  ASSERT_TRUE(eventually([&] { return map_state(*id_) == "IsViewable"; }));
  focus();
  press("ctrl+q");
  EXPECT_EQ(app_->wait_exit(30s), 0) << read_file(err_);
  // (Ctrl+Q ended the page before it could report it.)
  const auto seen = page_.seen();
  ASSERT_GE(seen.size(), handled.size() + 1);
  EXPECT_EQ(seen[handled.size()], "ctrl+h:false");
}

// Measured before: a `download` link wrote export.csv silently into the home folder.
TEST_F(AppDesktop, DownloadsGoToTheDownloadFolderUnderNewNamesAndAreAnnounced) {
  NotificationServer notifications("downloads");
  ASSERT_TRUE(notifications.start());
  const fs::path folder = root_ / "home" / "Fetched";
  std::ofstream(root_ / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  fs::create_directories(folder);
  std::ofstream(folder / "export.csv") << "theirs";
  start();

  // One after the other: the engine starts one download of the same link at a time.
  for (const char* name : {"export (1).csv", "export (2).csv"}) {
    page_.download("/export.csv");
    ASSERT_TRUE(eventually([&] { return read_file(folder / name) == kCsv; }))
        << name << "\n"
        << page_.requests() << read_file(err_) << listing(root_);
  }
  EXPECT_EQ(read_file(folder / "export.csv"), "theirs");
  EXPECT_FALSE(fs::exists(root_ / "home" / "export.csv"));

  ASSERT_TRUE(eventually([&] { return notifications.received().size() >= 2; }));
  std::vector<std::string> bodies;
  for (const auto& call : notifications.received()) {
    EXPECT_EQ(call["summary"], "Download finished") << call.dump();
    bodies.push_back(call["body"]);
  }
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{"export (1).csv was saved in Fetched.",
                                              "export (2).csv was saved in Fetched."}));
}

}  // namespace
