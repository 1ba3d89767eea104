// The page side of the application's plugins in a real WebKitGTK web view: the desktop
// marker and `__pivloNotify`, the replacement `Notification`, new-window link clicks and the
// sign-in navigation policy. Notifications go over a private bus to a recording server;
// the desktop launcher is a recording `xdg-open` first on PATH.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "access/access_tables.h"
#include "access/command_grant.h"
#include "display.h"
#include "notification_bus.h"
#include "oauth_page_harness.h"

namespace pivlo::embedded {
// Text of the oauth-bridge page script; the frame test runs it by hand.
extern const std::string_view oauth_bridge_js;
}

namespace pivlo::services {
namespace {

using nlohmann::json;
using testing::PageHarness;
using testing::wait_until;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The gtest framework takes ownership of the `PrivateBus` environment; the variable exists only so
// that the registration runs at static initialisation.
const auto* const bus_environment = ::testing::AddGlobalTestEnvironment(new testing::PrivateBus);

// Puts a recording `xdg-open` first on PATH for the test process (and so for the app).
class RecordingLauncher {
 public:
  // Makes a directory per process id, holding an `xdg-open` that appends its arguments as one line
  // to the record and a named browser program that does the same with a `browser` prefix.
  RecordingLauncher() {
    dir_ = fs::temp_directory_path() / ("pivlo-launcher-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    record_ = dir_ / "opened";
    // Clears a record left over from an earlier run with the same pid.
    fs::remove(record_);
    const fs::path script = dir_ / "xdg-open";
    // `$*` joins all the arguments with spaces, so each launch adds exactly one line.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << record_.string() << "'\n";
    // `owner_all` makes the script executable by replacing its other permission bits.
    fs::permissions(script, fs::perms::owner_all);
    // A named program for `with`.
    const fs::path browser = dir_ / "pivlo-test-browser";
    std::ofstream(browser) << "#!/bin/sh\nprintf 'browser %s\\n' \"$*\" >> '" << record_.string()
                           << "'\n";
    fs::permissions(browser, fs::perms::owner_all);
    // Prepending the directory to PATH makes this `xdg-open` win over any system one, for the app
    // as well as for the test.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  // Puts the old PATH back and deletes the scripts together with the record.
  ~RecordingLauncher() {
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  // Returns every recorded launch line; when nothing has launched yet the record file does not
  // exist and the result is empty.
  std::string opened() const {
    std::ifstream in(record_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  fs::path dir_;
  fs::path record_;
  std::string old_path_;
};

// `launcher_` is declared before `harness_`, so it is destroyed after it: PATH goes back to its
// old value only once the app has been torn down.
class PageTest : public ::testing::Test {
 protected:
  // Makes the app; false when the test must end here (skipped without a display, or failed).
  [[nodiscard]] bool start(PageHarness::EditTables edit = {}) {
    auto harness = testing::create_page_harness(std::move(edit));
    // Without a display the test is skipped, and any other failure to build the app is reported;
    // either way the caller returns at once.
    if (!harness) {
      if (harness.error() == PageHarness::kNoDisplay) {
        // The macro ends the function it is in: here the lambda.
        [] { PIVLO_SKIP_WITHOUT_DISPLAY("no display (run under xvfb-run)"); }();
      } else {
        ADD_FAILURE() << "the application under test could not be built: " << harness.error();
      }
      return false;
    }
    harness_ = std::move(*harness);
    // The page notes `Notification.permission` in its first script and offers four links (a
    // new-window https link, a plain one, a `file:` one and a `mailto:` one) plus a same-origin
    // frame.
    harness_->server().serve("/page",
                             {200,
                              "text/html",
                              "<!doctype html><title>page</title>"
                              "<script>window.__first = Notification.permission;</script>"
                              "<a id=blank href='https://example.com/x' target=_blank>n</a>"
                              "<a id=plain href='https://example.com/y'>p</a>"
                              "<a id=file href='file:///etc/hostname' target=_blank>f</a>"
                              "<a id=mail href='mailto:a@example.com' target=_blank>m</a>"
                              "<iframe id=frame src='/frame'></iframe>",
                              {}});
    harness_->server().serve("/frame", {200, "text/html", "<!doctype html><p>frame</p>", {}});
    harness_->server().serve("/other", {200, "text/html", "<!doctype html><p>other</p>", {}});
    return true;
  }

  // Loads the test page and starts recording the bridge requests it sends.
  bool open_page() {
    // Recording is installed after the load, so only calls that the page makes later land in
    // `__sent`.
    return harness_->load("/page") && harness_->eval(testing::kRecordBridgeCalls) == "true" &&
           testing::record_bridge_calls(*harness_);
  }

  json sent() { return harness_->eval_json("window.__sent"); }

  // Driver thread: invokes `command` with `args` from the page; {"ok": v} or {"error": e}.
  json call(const std::string& command, const json& args) {
    // `__r` is cleared first so that a value left from the previous call cannot satisfy the wait;
    // a fulfilment becomes `{ok}` and a rejection `{error}`.
    harness_->eval("window.__r = undefined; __SHELL_INTERNALS__.invoke(" + json(command).dump() +
                   ", " + args.dump() +
                   ").then((v) => window.__r = { ok: v }, (e) => window.__r = { error: e }); true");
    // On timeout this returns the JSON string `timed out`, which matches no expected answer.
    if (!harness_->wait_for("window.__r !== undefined")) return "timed out";
    return harness_->eval_json("window.__r");
  }
  json unhandled() { return harness_->eval_json("window.__unhandled.map(String)"); }

  RecordingLauncher launcher_;
  std::unique_ptr<PageHarness> harness_;
};

// The second bridge call every `__pivloNotify` sends: a critical attention request for the `main`
// window.
const json kAttention = {{"command", "plugin:window|request_user_attention"},
                         {"body", {{"label", "main"}, {"value", {{"type", "Critical"}}}}}};

// From the cases: a null or undefined title becomes the product name; any other title goes through
// `String`, so `''`, `0` and `false` are kept. An empty, NaN, null or undefined body is dropped,
// and other bodies are stringified, for example 42 becomes `"42"` and an array becomes `"a,b"`.
TEST_F(PageTest, PivloNotifyBuildsTitleAndBodyThenAsksForAttention) {
  if (!start()) return;
  struct Case {
    const char* arguments;
    json options;
  };
  const Case cases[] = {
      {"", {{"title", "pivlo"}}},
      {"null, 'b'", {{"title", "pivlo"}, {"body", "b"}}},
      {"undefined, undefined", {{"title", "pivlo"}}},
      {"''", {{"title", ""}}},
      {"0, 0", {{"title", "0"}}},
      {"false, false", {{"title", "false"}}},
      {"'t', 42", {{"title", "t"}, {"body", "42"}}},
      {"'t', ''", {{"title", "t"}}},
      {"'t', NaN", {{"title", "t"}}},
      {"'t', null", {{"title", "t"}}},
      {"{ toString() { return 'obj'; } }, ['a', 'b']", {{"title", "obj"}, {"body", "a,b"}}},
  };
  harness_->run([&] {
    ASSERT_TRUE(open_page());
    // `__pivloNotify` must stay writable on `window`, and the desktop marker must be exactly
    // `true`.
    EXPECT_EQ(harness_->eval("window.__PIVLO_DESKTOP__ === true && "
                             "Object.getOwnPropertyDescriptor(window, '__pivloNotify').writable"),
              "true");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.arguments);
      // `__pivloNotify` returns `undefined` and not a promise; `__sent` is emptied so that each
      // case sees only its own two calls.
      ASSERT_EQ(harness_->eval(std::string("window.__sent.length = 0; typeof __pivloNotify(") +
                               c.arguments + ")"),
                "\"undefined\"");
      ASSERT_TRUE(harness_->wait_for("window.__sent.length === 2"));
      const json calls = sent();
      EXPECT_EQ(calls[0], json({{"command", "plugin:notification|notify"},
                                {"body", {{"options", c.options}}}}));
      EXPECT_EQ(calls[1], kAttention);
    }
    // Both calls are admitted for the app's own page: nothing was rejected.
    EXPECT_EQ(unhandled(), json::array());
  });
}

// A recording notification server on the private bus receives three notifications; the refused one
// and `cancel` must not add any.
TEST_F(PageTest, NotificationsReachTheDesktop) {
  if (!start()) return;
  testing::NotificationServer server("page");
  ASSERT_TRUE(server.start());
  harness_->run([&] {
    ASSERT_TRUE(open_page());
    harness_->eval("__pivloNotify('Hello', 'World')");
    ASSERT_TRUE(wait_until([&] { return server.received().size() == 1; }, 5s));
    harness_->eval("new Notification('Web', { body: 'api' })");
    ASSERT_TRUE(wait_until([&] { return server.received().size() == 2; }, 5s));
    // Empty options: the product name as title.
    ASSERT_TRUE(harness_->eval(
        "window.__r = undefined; __SHELL_INTERNALS__.invoke('plugin:notification|notify', "
        "{ options: {} }).then((v) => window.__r = { ok: v }, (e) => window.__r = { error: e }); "
        "true"));
    ASSERT_TRUE(harness_->wait_for("window.__r !== undefined"));
    EXPECT_EQ(harness_->eval_json("window.__r"), json({{"ok", nullptr}}));
    // The empty-options notify is the third one the server receives.
    ASSERT_TRUE(wait_until([&] { return server.received().size() == 3; }, 5s));

    // A number as title is refused and shows nothing.
    ASSERT_TRUE(harness_->eval(
        "window.__r = undefined; __SHELL_INTERNALS__.invoke('plugin:notification|notify', "
        "{ options: { title: 5 } }).then((v) => window.__r = { ok: v }, (e) => window.__r = { "
        "error: e }); true"));
    ASSERT_TRUE(harness_->wait_for("window.__r !== undefined"));
    const json refused = harness_->eval_json("window.__r");
    ASSERT_TRUE(refused.contains("error")) << refused;
    EXPECT_TRUE(refused["error"].get<std::string>().starts_with(
        "invalid args `options` for command `notify`: "))
        << refused;

    // Commands the table grants but this platform lacks.
    ASSERT_TRUE(harness_->eval(
        "window.__r = undefined; __SHELL_INTERNALS__.invoke('plugin:notification|cancel', {})"
        ".then((v) => window.__r = { ok: v }, (e) => window.__r = { error: e }); true"));
    ASSERT_TRUE(harness_->wait_for("window.__r !== undefined"));
    // `cancel` passes the access table but the plugin has no such command, so the bridge answers
    // that it was not found.
    EXPECT_EQ(harness_->eval_json("window.__r"), json({{"error", "Command cancel not found"}}));
  });
  const auto calls = server.received();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["summary"], "Hello");
  EXPECT_EQ(calls[0]["body"], "World");
  // Each notification carries the app identifier as its `desktop-entry` hint.
  EXPECT_EQ(calls[0]["hints"]["desktop-entry"], harness_->app().config().identifier);
  EXPECT_EQ(calls[1]["summary"], "Web");
  EXPECT_EQ(calls[1]["body"], "api");
  EXPECT_EQ(calls[2]["summary"], "pivlo");
  EXPECT_EQ(calls[2]["body"], "");
}

// `Notification.permission` starts as `default` and turns `granted` once the load-time query
// answers; it is a read-only own property.
TEST_F(PageTest, NotificationObjectAndPermission) {
  if (!start()) return;
  harness_->run([&] {
    ASSERT_TRUE(open_page());
    // Read by the page's first script, before the load-time query could answer.
    EXPECT_EQ(harness_->eval("window.__first"), "\"default\"");
    ASSERT_TRUE(harness_->wait_for("Notification.permission === 'granted'"));
    EXPECT_EQ(harness_->eval("Object.keys(Notification).includes('permission')"), "true");

    const json written = harness_->eval_json(R"JS((() => {
      try { Notification.permission = 'denied'; return 'no error'; }
      catch (e) { return [e instanceof Error, e.message, Notification.permission]; }
    })())JS");
    // Assignment throws an Error, and the permission stays `granted`.
    EXPECT_EQ(written, json({true, "Readonly property", "granted"}));

    const json made = harness_->eval_json(R"JS((() => {
      const options = { body: 'b', title: 'overwritten' };
      const made = new Notification('t', options);
      return [options.title, options.body, Object.isFrozen(options),
              Object.getOwnPropertyNames(Object.getPrototypeOf(made)).filter((n) => n !== 'constructor').length,
              Notification('called') === undefined];
    })())JS");
    // From the expected values: the constructor writes the title into the caller's options and
    // freezes them, the prototype has no own methods besides `constructor`, and calling
    // `Notification` without `new` returns `undefined`.
    EXPECT_EQ(made, json({"t", "b", true, 0, true}));
    // Creating a Notification sends two bridge calls.
    ASSERT_TRUE(harness_->wait_for("window.__sent.length === 2"));
    EXPECT_EQ(sent()[0]["body"], json({{"options", {{"body", "b"}, {"title", "t"}}}}));

    ASSERT_TRUE(
        harness_->eval("window.__r = undefined; Notification.requestPermission()"
                       ".then((v) => window.__r = v); true"));
    ASSERT_TRUE(harness_->wait_for("window.__r !== undefined"));
    EXPECT_EQ(harness_->eval("[window.__r, Notification.permission]"), "[\"granted\",\"granted\"]");
  });
}

// With the notify grant removed, notify is rejected by the access check as an unhandled rejection,
// but the attention request is still sent second.
TEST_F(PageTest, AttentionIsRequestedEvenWhenNotifyIsRefused) {
  if (!start(
          [](access::AccessTables& tables) { tables.grants.erase("plugin:notification|notify"); }))
    return;
  harness_->run([&] {
    ASSERT_TRUE(open_page());
    harness_->eval("__pivloNotify('refused', 'x')");
    ASSERT_TRUE(
        harness_->wait_for("window.__sent.length === 2 && window.__unhandled.length === 1"));
    EXPECT_EQ(sent()[1], kAttention);
    EXPECT_EQ(unhandled(), json({"Command plugin:notification|notify not allowed by ACL"}));
  });
}

// Inside the frame the script sets the marker, finds no `__SHELL_INTERNALS__`, and `__pivloNotify`
// returns `undefined` without sending anything.
TEST_F(PageTest, PivloNotifyWithoutBridgeDoesNothing) {
  if (!start()) return;
  harness_->run([&] {
    ASSERT_TRUE(open_page());
    // A frame gets no bridge and no scripts; run the plugin's script there by hand.
    const std::string script =
        "(function () { " + std::string(embedded::oauth_bridge_js) + " })();";
    const json result = harness_->eval_json(
        "(() => { const w = document.getElementById('frame').contentWindow; w.eval(" +
        json(script).dump() +
        "); return [w.__PIVLO_DESKTOP__, typeof w.__SHELL_INTERNALS__, "
        "w.__pivloNotify('a', 'b') === undefined]; })()");
    EXPECT_EQ(result, json({true, "undefined", true}));
    EXPECT_EQ(harness_->eval("window.__sent.length"), "0");
  });
}

// From the cases: a plain left click on a `_blank` link is taken over, and so is a ctrl- or
// shift-click on a plain link and a `mailto:` link. Meta, alt and the middle button are left to
// the page, and so is a `file:` link.
TEST_F(PageTest, LinkClicksThatAskForANewWindow) {
  if (!start()) return;
  struct Case {
    const char* link;
    const char* init;  // MouseEvent init
    bool intercepted;
  };
  const Case cases[] = {
      {"blank", "{}", true},
      {"blank", "{ metaKey: true }", false},
      {"blank", "{ altKey: true }", false},
      {"blank", "{ button: 1 }", false},
      {"plain", "{}", false},
      {"plain", "{ ctrlKey: true }", true},
      {"plain", "{ shiftKey: true }", true},
      {"file", "{}", false},
      {"mail", "{}", true},
  };
  harness_->run([&] {
    ASSERT_TRUE(open_page());
    // Runs after the opener's listener and keeps every click from navigating.
    harness_->eval(
        "window.addEventListener('click', (e) => { window.__prevented = e.defaultPrevented; "
        "e.preventDefault(); }); true");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.link) + " " + c.init);
      harness_->eval(
          "window.__sent.length = 0; window.__prevented = undefined; "
          "document.getElementById('" +
          std::string(c.link) +
          "').dispatchEvent(new MouseEvent('click', Object.assign({ bubbles: true, "
          "cancelable: true, composed: true }, " +
          c.init + "))); true");
      // `__prevented` reports whether the opener's listener had already cancelled the click.
      EXPECT_EQ(harness_->eval("window.__prevented"), c.intercepted ? "true" : "false");
      if (c.intercepted) {
        ASSERT_TRUE(harness_->wait_for("window.__sent.length === 1"));
        // An intercepted click sends exactly one `open_url` carrying the link's resolved href.
        EXPECT_EQ(sent()[0]["command"], "plugin:opener|open_url");
        EXPECT_EQ(sent()[0]["body"]["url"], harness_->eval_json("document.getElementById('" +
                                                                std::string(c.link) + "').href"));
      }
    }
    // A click that the page already handled is left alone.
    harness_->eval(
        "window.__sent.length = 0; const a = document.getElementById('blank'); "
        "a.addEventListener('click', (e) => e.preventDefault(), { once: true }); "
        "a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })); true");
    // Gives a possible call time to arrive before checking that none came.
    harness_->eval("new Promise((r) => setTimeout(r, 100))");
    EXPECT_EQ(harness_->eval("window.__sent.length"), "0");
  });
}

// The default tables grant no opener command, so the click is refused by the access check, no
// window opens and the launcher is never run.
TEST_F(PageTest, NewWindowLinkOpensNothing) {
  if (!start()) return;
  harness_->run([&] {
    ASSERT_TRUE(open_page());
    const std::string before = harness_->eval_json("location.href");
    harness_->eval("document.getElementById('blank').click(); true");
    ASSERT_TRUE(harness_->wait_for("window.__unhandled.length === 1"));
    EXPECT_EQ(unhandled(), json({"Command plugin:opener|open_url not allowed by ACL"}));
    // window.open is refused by the web view too, whatever the address.
    EXPECT_EQ(harness_->eval("window.open('https://x.supabase.co/auth/v1/authorize') === null"),
              "true");
    // Leaves any navigation time to happen before the address is compared.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(harness_->eval_json("location.href"), before);
    EXPECT_EQ(harness_->window_labels(), std::vector<std::string>{"main"});
  });
  EXPECT_EQ(launcher_.opened(), "");
}

// Navigating to the authorize address is cancelled in the window and in a frame, and the launcher
// receives the full address, fragment included.
TEST_F(PageTest, SignInAddressOpensInTheBrowserInsteadOfTheWindow) {
  if (!start()) return;
  const std::string sign_in = "https://pivlo-dev.supabase.co/auth/v1/authorize?provider=github#f";
  harness_->run([&] {
    ASSERT_TRUE(open_page());
    const std::string page = harness_->eval_json("location.href");
    harness_->eval("location.href = " + json(sign_in).dump() + "; true");
    ASSERT_TRUE(wait_until([&] { return !launcher_.opened().empty(); }, 5s));
    EXPECT_EQ(launcher_.opened(), sign_in + "\n");
    EXPECT_EQ(harness_->eval_json("location.href"), page);

    // In a frame as well: cancelled there, opened in the browser.
    harness_->eval("document.getElementById('frame').src = " +
                   json("https://abc.supabase.co/auth/v1/authorize/x").dump() + "; true");
    ASSERT_TRUE(wait_until(
        [&] { return launcher_.opened().find("abc.supabase.co") != std::string::npos; }, 5s));
    EXPECT_EQ(harness_->eval_json("document.getElementById('frame').contentWindow.location.href"),
              harness_->server().url("/frame"));

    // Anything else loads in the window.
    ASSERT_TRUE(harness_->load("/other"));
  });
  EXPECT_EQ(launcher_.opened(), sign_in + "\nhttps://abc.supabase.co/auth/v1/authorize/x\n");
}

TEST_F(PageTest, OpenerCommandsFollowTheirScope) {
  // The app grants no opener command; grant them here with a scope to see the checks.
  const bool started = start([](access::AccessTables& tables) {
    constexpr std::uint64_t kScope = 9001;
    tables.command_scopes[kScope] =
        access::ScopeLists{{json{{"url", "https://allowed.example/*"}},
                            json{{"url", "https://any.example/*"}, {"app", true}},
                            json{{"path", "/tmp/pivlo-open-*"}}},
                           {json{{"url", "https://allowed.example/secret*"}}}};
    for (const char* command :
         {"plugin:opener|open_url", "plugin:opener|open_path", "plugin:opener|reveal_item_in_dir"})
      tables.grants[command].push_back(access::CommandGrant{
          access::LocalOrigin{}, {*access::Glob::compile("main")}, {}, kScope});
  });
  if (!started) return;
  // This file matches the path entry of the scope.
  const fs::path item = fs::temp_directory_path() / ("pivlo-open-" + std::to_string(::getpid()));
  std::ofstream(item) << "x";
  const json ok = {{"ok", nullptr}};
  struct Case {
    const char* command;
    json args;
    json answer;
  };
  // From the cases: `inAppBrowser` still goes through `xdg-open`, a named program is allowed only
  // under the entry with `app`, the deny entry wins over the allow entry, and a path with `..` is
  // refused although its prefix matches the glob.
  const std::vector<Case> cases = {
      {"open_url", {{"url", "https://allowed.example/a"}}, ok},
      {"open_url", {{"url", "https://allowed.example/b"}, {"with", "inAppBrowser"}}, ok},
      {"open_url", {{"url", "https://any.example/c"}, {"with", "pivlo-test-browser"}}, ok},
      {"open_url",
       {{"url", "https://allowed.example/secret/x"}},
       {{"error", "Not allowed to open url https://allowed.example/secret/x"}}},
      {"open_url",
       {{"url", "https://other.example/"}},
       {{"error", "Not allowed to open url https://other.example/"}}},
      {"open_url",
       {{"url", "https://allowed.example/a"}, {"with", "firefox"}},
       {{"error", "Not allowed to open url https://allowed.example/a with firefox"}}},
      {"open_path", {{"path", item.string()}}, ok},
      {"open_path",
       {{"path", "/tmp/pivlo-open-x/../../etc/passwd"}},
       {{"error", "Not allowed to open path /tmp/pivlo-open-x/../../etc/passwd"}}},
      {"reveal_item_in_dir",
       {{"paths", {"/nonexistent-pivlo/x"}}},
       {{"error", "No such file or directory (os error 2)"}}},
      // No file manager on the test's bus: the item's folder opens instead.
      {"reveal_item_in_dir", {{"paths", {item.string()}}}, ok},
  };
  harness_->run([&] {
    ASSERT_TRUE(open_page());
    for (const Case& c : cases)
      EXPECT_EQ(call(std::string("plugin:opener|") + c.command, c.args), c.answer)
          << c.command << " " << c.args.dump();
    const json wrong = call("plugin:opener|open_url", {{"url", 5}});
    ASSERT_TRUE(wrong.contains("error"));
    EXPECT_TRUE(wrong["error"].get<std::string>().starts_with(
        "invalid args `url` for command `open_url`: "));
  });
  fs::remove(item);
  // Launches run asynchronously; the full expected record is longer than 100 characters, so this
  // waits for the last lines to land.
  ASSERT_TRUE(wait_until([&] { return launcher_.opened().size() > 100; }, 5s));
  EXPECT_EQ(launcher_.opened(),
            "https://allowed.example/a\nhttps://allowed.example/b\n"
            "browser https://any.example/c\n" +
                item.string() + "\n" + item.parent_path().string() + "\n");
}

}  // namespace
}  // namespace pivlo::services
