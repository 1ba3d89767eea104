// The bridge in a real WebKitGTK web view: the page's globals, invoke over the `ipc` scheme and
// over the message channel, every rejection the page can meet, channels, and events between
// page and native. Run under a display: xvfb-run -a dbus-run-session -- ctest -L gui
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "app_harness.h"
#include "bridge/bridge.h"
#include "bridge/event_hub.h"
#include "bridge/log_budget.h"
#include "command/invocation.h"
#include "harness_main.h"
#include "web_process.h"

namespace pivlo::bridge {
namespace {

using nlohmann::json;
using test_support::AppHarness;
using test_support::PageResult;

// Stays null when no harness exists; SetUp reads null as having no display and skips the test.
// main passes it to run_all_tests_in_harness, and every fixture and the on_main command reach the
// app through it.
AppHarness* g_harness = nullptr;
// Counts the answers given by the "slow" command. It is atomic because commands run on a thread
// other than the main one (CommandsRunOffTheMainThread checks this) while the test thread reads
// it. The killed-page test uses a rise of one to learn that a dead page's call still finished
// natively.
std::atomic<int> g_slow_answers{0};

// The test plugin behind "plugin:bridgetest|…".
command::Plugin test_plugin(Bridge& bridge) {
  command::Plugin plugin;
  plugin.name = "bridgetest";
  // Answers a bytes payload with the same bytes and any other payload with the same JSON. The
  // return inside the if ends the handler after one answer; without it, std::get<json> on a bytes
  // payload would throw std::bad_variant_access.
  plugin.commands["echo"] = [](command::Invocation inv) {
    if (auto* bytes = std::get_if<platform::Bytes>(&inv.payload))
      return inv.responder.resolve_bytes(*bytes);
    inv.responder.resolve(std::get<json>(inv.payload));
  };
  // Rejects with the payload's "error" member, so the page's rejection value is whatever it sent,
  // e.g. { error: { code: 7 } } rejects with { code: 7 }. json::at throws when the member is
  // missing.
  plugin.commands["fail"] = [](command::Invocation inv) {
    inv.responder.reject(std::get<json>(inv.payload).at("error"));
  };
  plugin.commands["bytes"] = [](command::Invocation inv) {
    // A missing or mistyped "n" rejects the call with the argument reader's own error text.
    auto n = inv.arg<std::size_t>("n");
    if (!n) return inv.responder.reject(n.error());
    platform::Bytes bytes(*n);
    // Byte i is i % 251, so the page can check positions: with n = 1000, byte 250 is 250, byte 251
    // wraps to 0, and byte 999 is 999 - 3 * 251 = 246.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    inv.responder.resolve_bytes(std::move(bytes));
  };
  plugin.commands["on_main"] = [](command::Invocation inv) {
    // Resolves true only when the handler runs on the thread the harness reports as main.
    inv.responder.resolve(std::this_thread::get_id() == g_harness->main_thread());
  };
  // Gives no answer at all: the Invocation and its responder go out of scope unanswered, and
  // RejectionTexts expects the page to get "command ended without an answer".
  plugin.commands["drop"] = [](command::Invocation) {};
  plugin.commands["slow"] = [](command::Invocation inv) {
    // Three seconds keeps the call in flight while the killed-page test finds and kills the web
    // processes.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    inv.responder.resolve("late");
    // Incremented only after resolve returns, so a changed count means the answer was handed over
    // even when no live page is left to receive it.
    ++g_slow_answers;
  };
  // Registered but left out of kGranted, so the ACL refuses it before the handler can run.
  plugin.commands["ungranted"] = [](command::Invocation inv) { inv.responder.resolve_null(); };
  // Sends one message of `size` bytes (JSON text or raw) on `onMessage`, then ends the channel.
  plugin.commands["channel"] = [&bridge](command::Invocation inv) {
    // Reads "onMessage" as a channel; a value not in the __CHANNEL__:ID form rejects the call with
    // the "invalid channel value" text RejectionTexts checks.
    auto channel = bridge.channel_arg(inv, "onMessage");
    if (!channel) return inv.responder.reject(channel.error());
    // A missing size counts as 0.
    const auto size = inv.arg<std::size_t>("size").value_or(0);
    // The JSON message is a quoted run of size - 2 x's, so its text is exactly size bytes: size
    // 8192 gives 8190 x's plus two quotes. The raw message is size bytes of 7.
    if (inv.arg<bool>("raw").value_or(false))
      channel->send_bytes(platform::Bytes(size, 7));
    else
      channel->send_json_text("\"" + std::string(size - 2, 'x') + "\"");
    // Closing sends the end message, so the page sees two messages, index 0 for the data and index
    // 1 for the end.
    channel->close();
    // The call itself resolves with null; the data reaches the page only through the channel.
    inv.responder.resolve_null();
  };
  return plugin;
}

// The commands granted to the page. "ungranted" is missing on purpose, so it meets the ACL.
// "plugin:nothere|x" is granted although no such plugin is registered, so its failure comes from
// the plugin lookup ("plugin nothere not found"), not from the ACL.
const std::vector<std::string> kGranted = {"plugin:bridgetest|echo",  "plugin:bridgetest|fail",
                                           "plugin:bridgetest|bytes", "plugin:bridgetest|on_main",
                                           "plugin:bridgetest|drop",  "plugin:bridgetest|channel",
                                           "plugin:bridgetest|slow",  "plugin:nothere|x"};

// Page-side helpers, defined in every test's fresh page.
constexpr const char* kPageHelpers = R"((function () {
window.t = {
  fetches: [],
  events: [],
  consoleErrors: [],
  listen(event, target, tag) {
    const handler = window.__SHELL_INTERNALS__.transformCallback((e) => {
      window.t.events.push({ tag, event: e.event, payload: e.payload });
    });
    return window.__SHELL_INTERNALS__.invoke('plugin:event|listen', { event, target, handler });
  },
  raw(cmd, init) {
    return fetch(window.__SHELL_INTERNALS__.convertFileSrc(cmd, 'ipc'), init).then(
      async (r) => ({ status: r.status, kind: r.headers.get('Shell-Response'), body: await r.text() }));
  },
};
const realFetch = window.fetch;
window.fetch = function (input, init) { window.t.fetches.push(String(input)); return realFetch(input, init); };
const realError = console.error;
console.error = function (...args) { window.t.consoleErrors.push(args.map(String).join(' ')); realError.apply(console, args); };
})())";

// Each test starts on a freshly loaded page_ with the helpers installed. Tests that need another
// page set page_ and load it again themselves, since SetUp has already loaded "/" by then.
class BridgeWebView : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a harness there is no display to run WebKitGTK in, so the test is skipped, not
    // failed.
    if (g_harness == nullptr) PIVLO_SKIP_WITHOUT_DISPLAY("no display (run under xvfb-run)");
    h_ = g_harness;
    ASSERT_TRUE(h_->load(page_)) << "page did not load";
    // The trailing 0 makes the script's completion value a number rather than the undefined the
    // helper function returns.
    ASSERT_TRUE(h_->eval(std::string(kPageHelpers) + "; 0")) << "helpers";
  }
  // Runs body as the body of an async function in the page. ok is false when the promise rejects,
  // and value then holds the rejection (RejectionTexts reads the error text from it).
  PageResult page(const std::string& body) { return h_->eval_async(body); }
  // Parses with exceptions off, so text that is not JSON gives a discarded value, not a throw. A
  // failed eval becomes a string naming the error, so a mismatch in EXPECT_EQ shows why.
  json value(const std::string& expression) {
    auto text = h_->eval(expression);
    return text ? json::parse(*text, nullptr, false) : json("eval failed: " + text.error());
  }
  // Waits until `expression` evaluates to `expected`.
  bool wait_for(const std::string& expression, const json& expected) {
    // Polls up to 400 times, 10 ms apart, so the wait gives up after about four seconds.
    for (int i = 0; i < 400; ++i) {
      if (value(expression) == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Bridge and window calls need a platform::MainThread token, so tests reach them only through
  // this. The int result exists only because on_main_sync takes a result type.
  template <class Fn>
  void on_main(Fn fn) {
    h_->app().on_main_sync<int>([&](platform::MainThread m) {
      fn(m);
      return 0;
    });
  }
  // A snapshot of the bridge's counters, read on the main thread. Tests take one before and one
  // after an action and subtract them to count the requests and messages it caused.
  BridgeTraffic traffic() {
    BridgeTraffic t;
    on_main([&](platform::MainThread m) { t = h_->app().bridge().traffic(m); });
    return t;
  }
  // This launch's invoke key, as the transport script holds it.
  std::string invoke_key() {
    // Element 1 of the page scripts for window "main", webview "main" is the transport script; at
    // throws if fewer than two scripts come back.
    const std::string transport = h_->app().bridge().page_scripts("main", "main").at(1);
    // The marker ends at the opening quote of the key's literal.
    const std::string marker = "const invokeKey = \"";
    const auto at = transport.find(marker);
    if (at == std::string::npos) return {};
    // The key is written as a script literal, whose escapes JSON reads too.
    const auto start = at + marker.size() - 1;
    const auto end = transport.find('"', start + 1);
    return nlohmann::json::parse(transport.substr(start, end - start + 1)).get<std::string>();
  }

  AppHarness* h_ = nullptr;
  // The path SetUp loads; tests that serve pages with a policy change it before loading their own
  // page.
  std::string page_ = "/";
};

TEST_F(BridgeWebView, PageGlobals) {
  // The page sees the shell marker as true.
  EXPECT_EQ(value("window.isShell"), true);
  // In strict mode, writing a read-only property throws; the catch swallows that, and the read
  // after it shows the value kept true.
  EXPECT_EQ(value("(() => { 'use strict'; try { window.isShell = false; } catch (e) {} return "
                  "window.isShell; })()"),
            true);
  // The metadata names the window and webview labels the page runs in, both "main".
  EXPECT_EQ(
      value("window.__SHELL_INTERNALS__.metadata"),
      json({{"currentWindow", {{"label", "main"}}}, {"currentWebview", {{"label", "main"}}}}));
  // The pattern object is frozen: the write is ignored outside strict mode, so "brownfield" reads
  // back.
  EXPECT_EQ(
      value("(() => { const p = window.__SHELL_INTERNALS__.__SHELL_PATTERN__; p.pattern = 'x';"
            " return [p.pattern, Object.isFrozen(p)]; })()"),
      json({"brownfield", true}));
  // The bridge leaves Object.prototype unfrozen, which a page may still change; kWrappingPage
  // defines getters on it for that reason.
  EXPECT_EQ(value("Object.isFrozen(Object.prototype)"), false);
  // ':' and '|' are percent-encoded as %3A and %7C, and the scheme given becomes the URL's scheme
  // on host localhost.
  EXPECT_EQ(value("window.__SHELL_INTERNALS__.convertFileSrc('plugin:a|b', 'ipc')"),
            "ipc://localhost/plugin%3Aa%7Cb");
  // With no scheme given, asset is used; '/' becomes %2F and the space %20.
  EXPECT_EQ(value("window.__SHELL_INTERNALS__.convertFileSrc('/x y')"),
            "asset://localhost/%2Fx%20y");
  // The listener-removal and listener-function globals the event API needs are present as
  // functions.
  EXPECT_EQ(value("typeof window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener"), "function");
  EXPECT_EQ(value("typeof window.__internal_unstable_listeners_function_id__"), "function");
  // The key is in no global: search every string-valued global for a 20-character Z85 word.
  EXPECT_EQ(
      value("Object.getOwnPropertyNames(window).filter((k) => { try { const v = window[k];"
            " return typeof v === 'string' && v.length === 20; } catch (e) { return false; } })"),
      json::array());
}

TEST_F(BridgeWebView, InvokeRoundTrips) {
  // A Map arrives as an object and a Uint8Array nested in an object arrives as an array of
  // numbers, so the JSON echo gives {"m":{"k":2},"u":[5,6]}.
  const auto echo = page(
      "return await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|echo', "
      "{ a: [1, 'x', null], m: new Map([['k', 2]]), u: new Uint8Array([5, 6]) });");
  ASSERT_TRUE(echo.ok) << echo.value;
  EXPECT_EQ(echo.value, json({{"a", {1, "x", nullptr}}, {"m", {{"k", 2}}}, {"u", {5, 6}}}));

  // Every kind the page may send, nested in plain objects and arrays: each still gets its form.
  const auto nested = page(
      "class Key { constructor(v) { this.v = v; } __SHELL_TO_IPC_KEY__() { return 'key:' + this.v; "
      "} }"
      "const plain = { own: 1 }; plain.__SHELL_TO_IPC_KEY__ = () => 'plain';"
      "const list = [3]; list.__SHELL_TO_IPC_KEY__ = () => 'list';"
      "return await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|echo', { deep: [{"
      " m: new Map([['n', new Map([['k', new Uint8Array([1])]])]]),"
      " b: new Uint8Array([9, 8]).buffer, k: new Key(4), plain, list, d: new Date(0) }] });");
  ASSERT_TRUE(nested.ok) << nested.value;
  EXPECT_EQ(nested.value, json({{"deep",
                                 {{{"m", {{"n", {{"k", {1}}}}}},
                                   {"b", {9, 8}},
                                   {"k", "key:4"},
                                   {"plain", "plain"},
                                   {"list", "list"},
                                   {"d", "1970-01-01T00:00:00.000Z"}}}}}));

  // With no payload at all, the command receives and echoes an empty object.
  const auto empty =
      page("return await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|echo');");
  EXPECT_EQ(empty.value, json::object());

  // A rejected call leaves ok false and the rejection in value, here the { code: 7 } the page
  // sent.
  const auto failed = page(
      "return await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|fail',"
      " { error: { code: 7 } });");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, json({{"code", 7}}));

  // A Uint8Array as the whole payload goes as bytes; the echo answers with bytes, which the page
  // receives as an ArrayBuffer.
  const auto bytes_in = page(
      "const r = await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|echo', "
      "new Uint8Array([0, 1, 255])); return [r instanceof ArrayBuffer, Array.from(new "
      "Uint8Array(r))];");
  EXPECT_EQ(bytes_in.value, json({true, {0, 1, 255}}));

  // Array.from(new Uint8Array(r)) gives [9, 8] whether the answer comes back as bytes or as a JSON
  // array.
  const auto array_in = page(
      "const r = await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|echo', [9, 8]);"
      " return Array.from(new Uint8Array(r));");
  EXPECT_EQ(array_in.value, json({9, 8}));

  // Checks the i % 251 pattern at its edges: 0, 250, then 0 again at index 251, and 246 at index
  // 999.
  const auto bytes_out = page(
      "const r = new Uint8Array(await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|bytes',"
      " { n: 1000 })); return [r.length, r[0], r[250], r[251], r[999]];");
  EXPECT_EQ(bytes_out.value, json({1000, 0, 250, 0, 999 % 251}));
}

// The "on_main" command resolves false, so command handlers do not run on the main thread.
TEST_F(BridgeWebView, CommandsRunOffTheMainThread) {
  const auto r =
      page("return await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|on_main');");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, false);
}

TEST_F(BridgeWebView, RejectionTexts) {
  // Each command with the exact text the page's rejection carries: no such plugin, no grant, no
  // answer, and no such command.
  const std::pair<std::string, std::string> cases[] = {
      {"plugin:nothere|x", "plugin nothere not found"},
      {"plugin:bridgetest|ungranted", "Command plugin:bridgetest|ungranted not allowed by ACL"},
      {"plugin:bridgetest|drop", "command ended without an answer"},
      {"save_file", "Command save_file not found"},
  };
  for (const auto& [cmd, text] : cases) {
    // json(cmd).dump() writes the command as a quoted string that is also a valid JavaScript
    // literal.
    const auto r =
        page("return await window.__SHELL_INTERNALS__.invoke(" + json(cmd).dump() + ");");
    EXPECT_FALSE(r.ok) << cmd;
    EXPECT_EQ(r.value, text) << cmd;
  }
  // An unknown command of a granted plugin: granting it first makes the lookup the failure.
  const auto listen = page(
      "return await window.__SHELL_INTERNALS__.invoke('plugin:event|listen',"
      " { event: 'a b', target: { kind: 'Any' }, handler: 1 });");
  EXPECT_EQ(listen.value,
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  // An unknown target kind is named in the error along with the six kinds the listener accepts.
  const auto target = page(
      "return await window.__SHELL_INTERNALS__.invoke('plugin:event|listen',"
      " { event: 'x', target: { kind: 'Nope' }, handler: 1 });");
  EXPECT_EQ(target.value,
            "invalid args `target` for command `listen`: unknown variant `Nope`, expected one of "
            "`Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
  // The handler id must fit an unsigned 32-bit integer, so -1 is refused.
  const auto handler = page(
      "return await window.__SHELL_INTERNALS__.invoke('plugin:event|listen',"
      " { event: 'x', target: { kind: 'Any' }, handler: -1 });");
  EXPECT_EQ(handler.value,
            "invalid args `handler` for command `listen`: invalid value: -1, expected an unsigned "
            "32-bit integer");
  // emit needs the key "event"; an empty object lacks it.
  const auto missing =
      page("return await window.__SHELL_INTERNALS__.invoke('plugin:event|emit', {});");
  EXPECT_EQ(missing.value, "command emit missing required key event");
  // A bytes payload has no keys at all, so a command that reads "event" rejects it with its own
  // text.
  const auto bytes = page(
      "return await window.__SHELL_INTERNALS__.invoke('plugin:event|emit',"
      " new Uint8Array([1]));");
  EXPECT_EQ(bytes.value,
            "command emit expected a value for key event but the IPC call used a bytes payload");
  // The channel-data fetch, which passes without a grant.
  const auto no_id = page(
      "return await window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null);");
  EXPECT_EQ(no_id.value, "missing channel id header");
  // An id for which no channel data is waiting gets "data not found".
  const auto unknown = page(
      "return await window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null,"
      " { headers: { 'Shell-Channel-Id': '4000000000' } });");
  EXPECT_EQ(unknown.value, "data not found");
  // A plain string in place of a __CHANNEL__:ID value is refused while the argument is read,
  // before the command sends anything.
  const auto channel = page(
      "return await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|channel',"
      " { onMessage: 'nope', size: 4 });");
  EXPECT_EQ(channel.value,
            "invalid args `onMessage` for command `channel`: invalid channel value `nope`, "
            "expected a string in the `__CHANNEL__:ID` format");
}

// Requests the page builds itself, each with one thing wrong.
TEST_F(BridgeWebView, SchemeFailuresSeenByThePage) {
  // One request the page builds itself: its fetch init as JavaScript, and the status and body it
  // expects back.
  struct Case {
    std::string init;  // fetch init, as JavaScript
    int status;
    std::string body;
  };
  // Well-formed callback and error headers but no Shell-Invoke-Key header.
  const std::string base =
      "'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2'";
  // Each init gets one thing wrong. The texts show the checks run in this order: the method, the
  // key header, the content type, the callback header, the error header, then whether the content
  // type is handled. 4294967296 is 2^32, one past the largest unsigned 32-bit value, so it fails
  // like -1 and "abc".
  const Case cases[] = {
      {"{ method: 'GET' }", 405, "only POST and OPTIONS are allowed"},
      {"{ method: 'POST', body: '{}', headers: { " + base + " } }", 500,
       "missing Shell-Invoke-Key header"},
      {"{ method: 'POST', body: '{}', headers: { 'Content-Type': 'nonsense', 'Shell-Invoke-Key': "
       "'k' } }",
       500, "unknown content type"},
      {"{ method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json', "
       "'Shell-Invoke-Key': 'k', 'Shell-Callback': '-1', 'Shell-Error': '2' } }",
       500, "Shell callback header value must be a numeric string"},
      {"{ method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json', "
       "'Shell-Invoke-Key': 'k', 'Shell-Callback': '4294967296', 'Shell-Error': '2' } }",
       500, "Shell callback header value must be a numeric string"},
      {"{ method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json', "
       "'Shell-Invoke-Key': 'k', 'Shell-Callback': 'abc', 'Shell-Error': '2' } }",
       500, "Shell callback header value must be a numeric string"},
      {"{ method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json', "
       "'Shell-Invoke-Key': 'k', 'Shell-Callback': '1' } }",
       500, "missing Shell-Error header"},
      {"{ method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json', "
       "'Shell-Invoke-Key': 'k', 'Shell-Callback': '1', 'Shell-Error': 'x' } }",
       500, "Shell error header value must be a numeric string"},
      {"{ method: 'POST', body: '{}', headers: { 'Content-Type': 'text/html', 'Shell-Invoke-Key': "
       "'k', 'Shell-Callback': '1', 'Shell-Error': '2' } }",
       500, "content type text/html is not implemented"},
  };
  for (const Case& c : cases) {
    // window.t.raw resolves with status, the Shell-Response header and the body text even on a
    // 500, so r.ok stays true and the status is checked separately.
    const auto r = page("return await window.t.raw('plugin:bridgetest|echo', " + c.init + ");");
    ASSERT_TRUE(r.ok) << c.init << " -> " << r.value;
    EXPECT_EQ(r.value["status"], c.status) << c.init;
    EXPECT_EQ(r.value["body"], c.body) << c.init;
  }
  // A body that is not JSON: the parser's own description.
  const auto bad_json = page(
      "return await window.t.raw('x', { method: 'POST', body: '{', headers: { 'Content-Type': "
      "'application/json', 'Shell-Invoke-Key': 'k', 'Shell-Callback': '1', 'Shell-Error': '2' } "
      "});");
  EXPECT_EQ(bad_json.value["status"], 500);
  EXPECT_NE(bad_json.value["body"].get<std::string>().find("parse error"), std::string::npos);
}

// What a page cannot send (no Origin, a foreign one, a request whose view is gone).
class RawRequest : public platform::SchemeRequest {
 public:
  // A scheme request made natively, so a test can give it what a page's fetch never has: no
  // Origin, any Origin bytes, or the label of a view that does not exist. The answer is written
  // into the optional the caller owns, so that optional must outlive the request.
  RawRequest(std::string method, platform::Headers headers, std::string label,
             std::optional<platform::SchemeResponse>& out)
      : method_(std::move(method)),
        headers_(std::move(headers)),
        label_(std::move(label)),
        out_(out) {}
  const std::string& method() const override { return method_; }
  const std::string& uri() const override { return uri_; }
  const std::string& path() const override { return path_; }
  const platform::Headers& headers() const override { return headers_; }
  const platform::Bytes& body() const override { return body_; }
  const std::string& webview_label() const override { return label_; }
  // Storing the response is how the test sees the answer; it is checked right after on_main
  // returns.
  void respond(platform::SchemeResponse response) override { out_ = std::move(response); }

 private:
  // Fixed to the echo command, with ':' and '|' percent-encoded as convertFileSrc writes them.
  std::string method_, uri_ = "ipc://localhost/plugin%3Abridgetest%7Cecho",
                       path_ = "/plugin%3Abridgetest%7Cecho";
  platform::Headers headers_;
  platform::Bytes body_;
  std::string label_;
  std::optional<platform::SchemeResponse>& out_;
};

TEST_F(BridgeWebView, SchemeFailuresFromARawClient) {
  // origin nullopt means the request has no Origin header; label is the view the request claims to
  // come from.
  struct Case {
    std::string method;
    std::optional<std::string> origin;
    std::string label;
    int status;
    std::string body;
  };
  // Missing Origin; an Origin holding non-ASCII bytes ("café" in UTF-8); the literal "null", which
  // is not a URL; an empty label matching no view; and a preflight OPTIONS, answered 200 with an
  // empty body even without Origin.
  const Case cases[] = {
      {"POST", std::nullopt, "main", 500, "missing Origin header"},
      {"POST", "caf\xc3\xa9", "main", 500, "Origin header value must be a string"},
      {"POST", "null", "main", 500, "Origin header is not a valid URL"},
      {"POST", "http://127.0.0.1", "", 500, "failed to acquire webview reference"},
      {"OPTIONS", std::nullopt, "main", 200, ""},
  };
  for (const Case& c : cases) {
    platform::Headers headers = {{"Content-Type", "application/json"},
                                 {"Shell-Invoke-Key", "k"},
                                 {"Shell-Callback", "1"},
                                 {"Shell-Error", "2"}};
    // The Origin header is added only when the case names one.
    if (c.origin) headers.emplace_back("Origin", *c.origin);
    std::optional<platform::SchemeResponse> response;
    // handle_ipc_request needs the main-thread token, so the call is made inside on_main.
    on_main([&](platform::MainThread m) {
      h_->app().bridge().handle_ipc_request(
          m, std::make_unique<RawRequest>(c.method, headers, c.label, response));
    });
    // These failures are answered before handle_ipc_request returns, so a response must already be
    // stored here.
    ASSERT_TRUE(response) << c.body;
    EXPECT_EQ(response->status, c.status) << c.body;
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()), c.body);
    // True when the response holds exactly this name and value pair.
    auto has = [&](const std::string& name, const std::string& value) {
      return std::find(response->headers.begin(), response->headers.end(),
                       std::pair<std::string, std::string>{name, value}) != response->headers.end();
    };
    // Both CORS headers come with every answer, failures included, so the page can read the status
    // and the Shell-Response header.
    EXPECT_TRUE(has("Access-Control-Allow-Origin", "*"));
    EXPECT_TRUE(has("Access-Control-Expose-Headers", "Shell-Response"));
    if (c.method == "OPTIONS") {
      // Only the preflight answer allows any request headers.
      EXPECT_TRUE(has("Access-Control-Allow-Headers", "*"));
    }
  }
}

TEST_F(BridgeWebView, WrongKeyGetsNoAnswerAndOneStderrLine) {
  // Captures stderr, where a key mismatch is reported.
  testing::internal::CaptureStderr();
  // A fetch with the wrong key gets no answer at all; racing it against a 1500 ms timer turns that
  // silence into "pending".
  const auto scheme = page(
      "const call = window.t.raw('plugin:bridgetest|echo', { method: 'POST', body: '{}', headers: {"
      " 'Content-Type': 'application/json', 'Shell-Invoke-Key': 'wrongwrongwrongwrong',"
      " 'Shell-Callback': '1', 'Shell-Error': '2' } });"
      "return await Promise.race([call.then(() => 'answered', () => 'failed'),"
      " new Promise((r) => setTimeout(() => r('pending'), 1500))]);");
  // The same wrong key over the message channel; after 500 ms, nothing may have reached the page's
  // console.
  const auto message = page(
      "window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:bridgetest|echo', callback: 1, error: "
      "2,"
      " payload: {}, options: {}, __SHELL_INVOKE_KEY__: 'wrongwrongwrongwrong' }));"
      "await new Promise((r) => setTimeout(r, 500)); return window.t.consoleErrors.length;");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(scheme.value, "pending");
  EXPECT_EQ(message.value, 0);
  // Counts each occurrence of the report, expecting exactly one per transport.
  std::size_t lines = 0;
  for (std::size_t at = err.find("invoke key did not match"); at != std::string::npos;
       at = err.find("invoke key did not match", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << err;
  // The report never quotes the key that was sent.
  EXPECT_EQ(err.find("wrongwrong"), std::string::npos);
}

TEST_F(BridgeWebView, MalformedMessageIsReportedOnTheConsole) {
  // Posting "{" directly skips the transport, so the parse failure can only be reported on the
  // console.
  ASSERT_TRUE(h_->eval("window.ipc.postMessage('{'); 0"));
  // The report is asynchronous, so the test waits for it rather than reading at once.
  ASSERT_TRUE(wait_for("window.t.consoleErrors.length", 1));
  EXPECT_NE(value("window.t.consoleErrors[0]").get<std::string>().find("parse error"),
            std::string::npos);
}

TEST_F(BridgeWebView, ChannelsInlineSmallMessagesAndFetchLargeOnes) {
  // raw selects bytes or JSON text; fetched says whether the message is too large to inline and
  // must be fetched separately.
  struct Case {
    bool raw;
    int size;
    bool fetched;
  };
  // The limits from both sides: JSON text is inlined up to 8191 bytes and fetched from 8192; raw
  // bytes are inlined up to 1023 and fetched from 1024.
  const Case cases[] = {
      {false, 8191, false}, {false, 8192, true}, {true, 1023, false}, {true, 1024, true}};
  for (const Case& c : cases) {
    // Scheme requests counted before the call, so the difference counts this case alone.
    const std::uint64_t requests_before = traffic().scheme_requests;
    // The page resolves once two messages have arrived, measures the data message (byteLength for
    // bytes, JSON length for text), and sorts the indexes.
    const auto r = page(
        "const got = [];"
        "const done = new Promise((resolve) => {"
        "  const id = window.__SHELL_INTERNALS__.transformCallback((m) => { got.push(m); if "
        "(got.length === 2) resolve(); });"
        "  window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|channel', { onMessage: "
        "'__CHANNEL__:' + id,"
        "    size: " +
        std::to_string(c.size) + ", raw: " + (c.raw ? "true" : "false") +
        " });"
        "});"
        // A fetched message may arrive after the end message; the page orders them by index.
        "await done;"
        "const m = got.find((x) => !x.end);"
        "const size = m.message instanceof ArrayBuffer ? m.message.byteLength : "
        "JSON.stringify(m.message).length;"
        "return { size, indexes: got.map((x) => x.index).sort() };");
    ASSERT_TRUE(r.ok) << r.value;
    // The measured size equals the size sent, e.g. 8192 for JSON: 8190 x's plus two quotes.
    EXPECT_EQ(r.value["size"], c.size) << c.size;
    EXPECT_EQ(r.value["indexes"], json({0, 1}));
    // The command itself, plus the fetch of a message too large to inline.
    EXPECT_EQ(traffic().scheme_requests - requests_before, c.fetched ? 2u : 1u) << c.size;
  }
  EXPECT_EQ(traffic().channel_data_waiting, 0u);  // every fetched entry was taken
}

TEST_F(BridgeWebView, BlockedSchemeFallsBackToTheMessageChannel) {
  // connect-src 'self' forbids the page's fetches to the ipc scheme.
  h_->server().serve("/csp", {200,
                              "text/html",
                              "<!doctype html><title>csp</title>",
                              {{"Content-Security-Policy", "connect-src 'self'"}}});
  // Changed so this test's own load uses the policy page.
  page_ = "/csp";
  ASSERT_TRUE(h_->load(page_));
  // The helpers are installed again because the load replaced the page.
  ASSERT_TRUE(h_->eval(std::string(kPageHelpers) + "; 0"));
  // The transport's fetch is its own, out of the page's sight; the policy reports each attempt.
  ASSERT_TRUE(
      h_->eval("window.t.blocked = 0; document.addEventListener('securitypolicyviolation',"
               " () => { window.t.blocked++; }); 0"));
  // Counters before any call on this page.
  const BridgeTraffic before = traffic();
  // The first call still succeeds: its fetch is blocked and the call is then made over the message
  // channel.
  const auto first =
      page("return await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|echo', { n: 1 });");
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.value, json({{"n", 1}}));
  // Exactly one violation: only the first call tried the scheme.
  EXPECT_EQ(value("window.t.blocked"), 1);

  // Later calls go straight to the message channel: no more fetches.
  const auto later = page(
      "const big = { s: 'it\\'s \\\\ \"quoted\" ' + 'y'.repeat(20000) };"
      "const r = await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|echo', big);"
      "const f = await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|fail', { error: 'no' "
      "}).catch((e) => e);"
      "const b = await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|bytes', { n: 3 });"
      "return [r.s === big.s, f, b, window.t.blocked];");
  ASSERT_TRUE(later.ok) << later.value;
  EXPECT_EQ(later.value, json({true, "no", {0, 1, 2}, 1}));
  EXPECT_EQ(traffic().scheme_requests, before.scheme_requests);
  // Four messages: the first call after its blocked fetch, then echo, fail and bytes.
  EXPECT_EQ(traffic().messages - before.messages, 4u);

  // Events work over the channel too.
  const auto listened = page(
      "await window.t.listen('csp-event', { kind: 'Any' }, 'a');"
      "await window.__SHELL_INTERNALS__.invoke('plugin:event|emit', { event: 'csp-event', payload: "
      "5 });"
      "await new Promise((r) => setTimeout(r, 200)); return window.t.events;");
  // The listener tagged 'a' receives the page's emission with its payload.
  EXPECT_EQ(listened.value, json::parse(R"([{"tag":"a","event":"csp-event","payload":5}])"));
}

// The web process dies with a call in flight over the message channel: the page is reloaded, its
// bridge works, and the dead page's answer never reaches it.
TEST_F(BridgeWebView, KilledPageIsReloadedWithAWorkingBridgeAndWithoutTheDeadPagesAnswers) {
  // The policy page keeps the call on the message channel, the transport this test puts under a
  // dying page.
  h_->server().serve("/csp-crash", {200,
                                    "text/html",
                                    "<!doctype html><title>csp</title>",
                                    {{"Content-Security-Policy", "connect-src 'self'"}}});
  page_ = "/csp-crash";
  ASSERT_TRUE(h_->load(page_));
  ASSERT_TRUE(h_->eval(std::string(kPageHelpers) + "; 0"));
  // The first call finds the scheme blocked and moves the page to the message channel.
  ASSERT_TRUE(
      page("return await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|echo', 1);").ok);
  // The answer count before the slow call.
  const int answered = g_slow_answers.load();
  // Not awaited: the call stays in flight while the page dies.
  ASSERT_TRUE(h_->eval("window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|slow'); 0"));
  // Gives the call time to reach native code, where "slow" sleeps for three seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the call reaches native code
  // The web processes spawned by this test process; killing each of them takes the page down.
  const auto processes = test_support::web_processes_of(::getpid());
  ASSERT_FALSE(processes.empty());
  for (pid_t pid : processes) ::kill(pid, SIGKILL);

  // The reloaded page: no helpers yet. It listens for answers it never asked for.
  ASSERT_TRUE(
      wait_for("location.pathname === '/csp-crash' && typeof window.t === 'undefined' && "
               "document.readyState",
               "complete"));
  // Records console.warn calls on the new page; an answer arriving without a matching callback
  // would show up there.
  ASSERT_TRUE(
      h_->eval("window.warnings = []; const warn = console.warn;"
               "console.warn = (...a) => { window.warnings.push(a.join(' ')); warn.apply(console, "
               "a); }; 0"));
  // Waits up to 100 × 50 ms, five seconds, for the three-second slow call to answer.
  for (int i = 0; i < 100 && g_slow_answers.load() == answered; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The dead page's call still finished in native code.
  EXPECT_EQ(g_slow_answers.load(), answered + 1) << "the dead page's call was answered natively";
  // Leaves time for that late answer to reach the page, if it were going to.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(value("window.warnings"), json::array()) << "an answer reached the new page";
  // A fresh call on the reloaded page goes through.
  const auto after =
      page("return await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|echo', {n: 2});");
  EXPECT_TRUE(after.ok);
  EXPECT_EQ(after.value, json({{"n", 2}}));
}

// Listener targets against emissions from the page, from native code and from the window.
TEST_F(BridgeWebView, EventTargetsTable) {
  // One listener per target kind, each tagged by name; every labelled kind uses the label "main".
  const std::vector<std::pair<std::string, std::string>> listeners = {
      {"any", "{ kind: 'Any' }"},
      {"app", "{ kind: 'App' }"},
      {"anylabel", "{ kind: 'AnyLabel', label: 'main' }"},
      {"window", "{ kind: 'Window', label: 'main' }"},
      {"webview", "{ kind: 'Webview', label: 'main' }"},
      {"webviewwindow", "{ kind: 'WebviewWindow', label: 'main' }"},
  };
  std::string body = "window.t.ids = [];";
  // Three events times six targets makes 18 listeners.
  for (const char* event : {"tbl", "shell://resize", "shell://drag-drop"})
    for (const auto& [tag, target] : listeners)
      body += "window.t.ids.push(['" + std::string(event) + "', await window.t.listen('" + event +
              "', " + target + ", '" + tag + "')]);";
  body += "return window.t.ids.length;";
  ASSERT_EQ(page(body).value, 18);

  // Which tags a tag-collecting emission reached, in listener order.
  // A sentinel emitted after each emission marks the moment every delivery has run: scripts
  // reach the page in the order in which they were handed over.
  ASSERT_TRUE(page("await window.t.listen('sentinel', { kind: 'Any' }, 'sentinel'); return 0;").ok);
  // Gives each sentinel a distinct payload, so a wait cannot be satisfied by an older sentinel.
  int round = 0;
  // Clears the page's events, runs emit_it, emits the sentinel, waits for it, then returns the
  // tags that heard event, in arrival order.
  auto reached = [&](const std::function<void()>& emit_it, const std::string& event) {
    h_->eval("window.t.events.length = 0; 0");
    emit_it();
    (void)h_->app().events().emit("sentinel", ++round);
    EXPECT_TRUE(wait_for("window.t.events.some((e) => e.tag === 'sentinel' && e.payload === " +
                             std::to_string(round) + ")",
                         true));
    json tags = json::array();
    for (const auto& e : value("window.t.events"))
      if (e["event"] == event) tags.push_back(e["tag"]);
    return tags;
  };
  auto& hub = h_->app().events();
  const json all = {"any", "app", "anylabel", "window", "webview", "webviewwindow"};
  // A plain emit reaches every target kind.
  EXPECT_EQ(reached([&] { (void)hub.emit("tbl", 1); }, "tbl"), all);
  EXPECT_EQ(reached([&] { (void)hub.emit_to(EventTarget::any(), "tbl", 1); }, "tbl"), all);
  // An App target reaches only App listeners.
  EXPECT_EQ(reached([&] { (void)hub.emit_to(EventTarget::app(), "tbl", 1); }, "tbl"),
            json({"app"}));
  // AnyLabel "main" reaches every listener labelled "main", whatever its kind.
  EXPECT_EQ(reached([&] { (void)hub.emit_to(EventTarget::any_label("main"), "tbl", 1); }, "tbl"),
            json({"anylabel", "window", "webview", "webviewwindow"}));
  // A Window target reaches Window and AnyLabel listeners but not Webview ones; the next two
  // checks show the same for Webview and WebviewWindow.
  EXPECT_EQ(reached([&] { (void)hub.emit_to(EventTarget::window("main"), "tbl", 1); }, "tbl"),
            json({"anylabel", "window"}));
  EXPECT_EQ(reached([&] { (void)hub.emit_to(EventTarget::webview("main"), "tbl", 1); }, "tbl"),
            json({"anylabel", "webview"}));
  EXPECT_EQ(
      reached([&] { (void)hub.emit_to(EventTarget::webview_window("main"), "tbl", 1); }, "tbl"),
      json({"anylabel", "webviewwindow"}));
  // Another label reaches no one.
  EXPECT_EQ(reached([&] { (void)hub.emit_to(EventTarget::window("other"), "tbl", 1); }, "tbl"),
            json::array());
  // From the page.
  EXPECT_EQ(reached(
                [&] {
                  page(
                      "await window.__SHELL_INTERNALS__.invoke('plugin:event|emit_to', { target: "
                      "{ kind: 'App' }, event: 'tbl', payload: 2 }); return 0;");
                },
                "tbl"),
            json({"app"}));

  // The window's own events.
  EXPECT_EQ(reached(
                [&] {
                  // The window's own resize event reaches Window and WebviewWindow listeners, not
                  // AnyLabel, Webview, Any or App.
                  on_main([&](platform::MainThread m) {
                    h_->app().bridge().on_window_event(m, "main",
                                                       platform::window_event::Resized{{640, 480}});
                  });
                },
                "shell://resize"),
            json({"window", "webviewwindow"}));
  EXPECT_EQ(reached(
                [&] {
                  // Drag-drop reaches all four listeners labelled "main" but not Any or App.
                  on_main([&](platform::MainThread m) {
                    h_->app().bridge().on_window_event(
                        m, "main", platform::window_event::DragDrop{{"/tmp/a.txt"}, {12, 34}});
                  });
                },
                "shell://drag-drop"),
            json({"anylabel", "window", "webview", "webviewwindow"}));
  // The first event after the clear is the drag-drop, its payload carrying the paths and the drop
  // position.
  EXPECT_EQ(value("window.t.events[0].payload"),
            json::parse(R"({"paths":["/tmp/a.txt"],"position":{"x":12,"y":34}})"));

  // After unlisten no emission names the ids, even though the page kept its entries.
  ASSERT_TRUE(
      page("for (const [event, id] of window.t.ids) await window.__SHELL_INTERNALS__.invoke("
           "'plugin:event|unlisten', { event, eventId: id }); return 0;")
          .ok);
  // With every listener removed, even a plain emit reaches no one.
  EXPECT_EQ(reached([&] { (void)hub.emit("tbl", 1); }, "tbl"), json::array());
}

TEST_F(BridgeWebView, PageEmitReachesNativeListenersAndUnregisterListenerDropsTheCallback) {
  // native_calls and native_payload are captured by reference, so the listener must be removed
  // before they go out of scope.
  std::atomic<int> native_calls{0};
  json native_payload;
  auto& hub = h_->app().events();
  const auto id = hub.listen_native("from-page", EventTarget::any(), [&](const Event& e) {
    native_payload = e.payload;
    native_calls++;
  });
  // The page emits twice and drops its own callback in between, only removing the registration
  // afterwards.
  const auto r = page(
      "const eventId = await window.t.listen('from-page', { kind: 'Any' }, 'p');"
      "await window.__SHELL_INTERNALS__.invoke('plugin:event|emit', { event: 'from-page', payload: "
      "{ v: 1 } });"
      "await new Promise((r) => setTimeout(r, 150));"
      "const before = window.t.events.length;"
      "window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('from-page', eventId);"
      "await window.__SHELL_INTERNALS__.invoke('plugin:event|emit', { event: 'from-page' });"
      "await new Promise((r) => setTimeout(r, 150));"
      "await window.__SHELL_INTERNALS__.invoke('plugin:event|unlisten', { event: 'from-page', "
      "eventId });"
      "return [before, window.t.events.length];");
  // Removed before the captured locals are read or destroyed.
  hub.unlisten_native(id);
  ASSERT_TRUE(r.ok) << r.value;
  // The page's listener heard only the first emission: after unregisterListener its callback is
  // gone, even though the native registration lasted until unlisten.
  EXPECT_EQ(r.value, json({1, 1}));
  // The native listener heard both emissions.
  EXPECT_EQ(native_calls.load(), 2);
  EXPECT_EQ(native_payload, nullptr);  // the second emission had no payload
}

TEST_F(BridgeWebView, CloseRequestIsLeftToAListeningPage) {
  // True when the bridge leaves the close decision to the page, i.e. some listener of the right
  // kind exists.
  auto ask = [&] {
    bool decided = false;
    on_main([&](platform::MainThread m) {
      decided =
          h_->app().bridge().on_window_event(m, "main", platform::window_event::CloseRequested{});
    });
    return decided;
  };
  // With no listener the bridge does not take the decision.
  ASSERT_FALSE(ask());
  // A Webview listener does not decide; a Window one does.
  const auto ids = page(
      "return [await window.t.listen('shell://close-requested', { kind: 'Webview', label: 'main' "
      "}, 'wv'),"
      " await window.t.listen('shell://close-requested', { kind: 'Window', label: 'main' }, "
      "'w')];");
  ASSERT_TRUE(ids.ok) << ids.value;
  EXPECT_TRUE(ask());

  // A real close request: the window stays and the page hears it.
  h_->eval("window.t.events.length = 0; 0");
  // A real close request: the window must survive it, and only the Window listener hears it.
  on_main([&](platform::MainThread m) { h_->app().window(m, "main")->request_close(m); });
  EXPECT_TRUE(wait_for("window.t.events.map((e) => e.tag)", json({"w"})));
  bool still_there = false;
  on_main([&](platform::MainThread m) { still_there = h_->app().window(m, "main") != nullptr; });
  EXPECT_TRUE(still_there);

  // ids.value.dump() writes the id array back as JavaScript for the loop.
  ASSERT_TRUE(
      page("for (const id of " + ids.value.dump() +
           ") await window.__SHELL_INTERNALS__.invoke("
           "'plugin:event|unlisten', { event: 'shell://close-requested', eventId: id }); return 0;")
          .ok);
  // With both listeners gone the bridge no longer leaves the decision to the page.
  EXPECT_FALSE(ask());
}

// A page script of the kind analytics and error tracking install: it wraps every global the
// bridge might use and notes every string it is handed, and, on Object.prototype, every
// object whose missing members are looked up. Runs as the page's own script, after the
// bridge's document-start scripts and before the page calls anything.
constexpr const char* kWrappingPage = R"(<!doctype html><title>wrapped</title><script>
(function () {
  const seen = (window.seen = []);
  const apply = Reflect.apply;
  const ownKeys = Reflect.ownKeys;
  const describe = Object.getOwnPropertyDescriptor;
  const define = Object.defineProperty;
  const NativeHeaders = Headers;
  const headersForEach = Headers.prototype.forEach;
  window.nativeStringify = JSON.stringify;
  let busy = false;
  function note(value, depth) {
    if (typeof value === 'string') { seen.push(value); return; }
    if (value === null || (typeof value !== 'object' && typeof value !== 'function') || depth > 4) return;
    if (value instanceof NativeHeaders) {
      apply(headersForEach, value, [(v, k) => { seen.push(k + ': ' + v); }]);
      return;
    }
    const keys = ownKeys(value);
    for (let i = 0; i < keys.length; i++) {
      const d = describe(value, keys[i]);
      if (d && 'value' in d) note(d.value, depth + 1);
    }
  }
  function noteOne(value) {
    try { note(value, 0); } catch (e) {}
  }
  function noteAll(self, args) {
    if (busy) return;
    busy = true;
    try {
      noteOne(self);
      for (let i = 0; i < args.length; i++) noteOne(args[i]);
    } finally {
      busy = false;
    }
  }
  function wrap(owner, name) {
    const original = owner[name];
    if (typeof original !== 'function') return;
    const wrapper = function (...args) {
      noteAll(this, args);
      return new.target ? Reflect.construct(original, args, new.target) : apply(original, this, args);
    };
    if (original.prototype) wrapper.prototype = original.prototype;
    define(owner, name, { value: wrapper, writable: true, configurable: true });
  }
  function wrapGetter(proto, name) {
    const d = describe(proto, name);
    define(proto, name, {
      get() { noteAll(this, []); return apply(d.get, this, []); },
      configurable: true,
    });
  }
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  const wrapped = [
    [window, ['fetch', 'Headers', 'Promise', 'Uint8Array', 'Uint32Array', 'String', 'Map',
              'encodeURIComponent', 'XMLHttpRequest']],
    [Headers.prototype, ['set', 'append', 'get', 'has', 'forEach', 'entries']],
    [JSON, ['stringify', 'parse']],
    [Object, ['assign', 'fromEntries', 'create', 'keys', 'entries']],
    [Array, ['from', 'isArray']],
    [ArrayBuffer, ['isView']],
    [Promise.prototype, ['then', 'catch', 'finally']],
    [Response.prototype, ['json', 'text', 'arrayBuffer', 'blob']],
    [Map.prototype, ['get', 'set', 'has', 'delete', 'forEach', 'entries']],
    [String.prototype, ['indexOf', 'slice', 'split', 'concat']],
    [console, ['log', 'warn', 'error', 'info', 'debug']],
    [crypto, ['getRandomValues']],
    [Function.prototype, ['call', 'apply', 'bind']],
    [XMLHttpRequest.prototype, ['setRequestHeader', 'send']],
  ];
  if (handler) wrapped.push([Object.getPrototypeOf(handler), ['postMessage']], [handler, ['postMessage']]);
  for (const [owner, names] of wrapped) for (const name of names) wrap(owner, name);
  wrapGetter(Response.prototype, 'headers');
  // Members a request, a header list, a message or a JSON value may be asked for.
  const traps = ['headers', 'body', 'method', 'signal', 'mode', 'credentials', 'cache', 'redirect',
                 'referrer', 'referrerPolicy', 'integrity', 'keepalive', 'window', 'duplex',
                 'priority', 'toJSON', 'then', 'Shell-Invoke-Key', 'shell-invoke-key',
                 '__SHELL_INVOKE_KEY__', 'id', Symbol.iterator, Symbol.toPrimitive];
  for (const name of traps) {
    define(Object.prototype, name, {
      get() { noteAll(this, []); return undefined; },
      set(v) { noteAll(this, [v]); define(this, name, { value: v, writable: true, enumerable: true, configurable: true }); },
      configurable: true,
    });
  }
})();
</script>)";

// What a page with such wrappers can do with the bridge: everything, over either transport,
// without any wrapper or trap ever being handed the key.
TEST_F(BridgeWebView, WrappedGlobalsNeverSeeTheKeyAndEveryCallStillWorks) {
  // The key this launch uses, read from the transport script.
  const std::string key = invoke_key();
  ASSERT_EQ(key.size(), 20u);
  // The same wrapping page twice: once with the scheme usable, once on the message channel.
  h_->server().serve("/wrapped", {200, "text/html", kWrappingPage, {}});
  h_->server().serve(
      "/wrapped-csp",
      {200, "text/html", kWrappingPage, {{"Content-Security-Policy", "connect-src 'self'"}}});
  // Each load replaces the page, so the wrappers are installed afresh for each transport.
  for (const std::string path : {"/wrapped", "/wrapped-csp"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(h_->load(path));
    const BridgeTraffic before = traffic();
    // Exercises every kind of call: a JSON echo with an extra header, bytes out, bytes echoed, a
    // rejection, and a channel of 9000 bytes, which is above the 8192 limit and so is fetched. It
    // then sends four probes the wrappers should see.
    const auto r = page(R"(
      const I = window.__SHELL_INTERNALS__;
      const echo = await I.invoke('plugin:bridgetest|echo',
          { a: [1, 'x'], m: new Map([['k', 2]]), u: new Uint8Array([5, 6]) }, { headers: { 'X-Extra': 'yes' } });
      const bytes = new Uint8Array(await I.invoke('plugin:bridgetest|bytes', { n: 3 }));
      const raw = new Uint8Array(await I.invoke('plugin:bridgetest|echo', new Uint8Array([7, 8])));
      const failed = await I.invoke('plugin:bridgetest|fail', { error: 'no' }).catch((e) => 'rejected: ' + e);
      const got = [];
      await new Promise((resolve) => {
        const id = I.transformCallback((m) => { got.push(m); if (got.length === 2) resolve(); });
        I.invoke('plugin:bridgetest|channel', { onMessage: '__CHANNEL__:' + id, size: 9000 });
      });
      const message = got.find((m) => !m.end).message;
      new Headers([['x', 'probe-headers']]);
      JSON.stringify({ p: 'probe-json' });
      await fetch(location.href, { headers: { 'x-probe': 'probe-fetch' } });
      ({ __proto__: { __proto__: Object.prototype } }).toJSON = 'probe-trap';
      return { echo, bytes: [bytes[0], bytes[1], bytes[2]], raw: [raw[0], raw[1]], failed,
               channel: message.length };)");
    ASSERT_TRUE(r.ok) << r.value;
    // The channel message is the string of 9000 - 2 = 8998 x's.
    EXPECT_EQ(r.value, json::parse(R"({"echo":{"a":[1,"x"],"m":{"k":2},"u":[5,6]},
        "bytes":[0,1,2],"raw":[7,8],"failed":"rejected: no","channel":8998})"));
    const BridgeTraffic after = traffic();
    // Six scheme requests at least: echo, bytes, raw echo, fail, channel, and the channel data
    // fetch. The policy page makes the same calls as messages.
    if (path == "/wrapped") {
      EXPECT_EQ(after.messages, before.messages);
      EXPECT_GE(after.scheme_requests - before.scheme_requests, 6u);
    } else {
      EXPECT_EQ(after.scheme_requests, before.scheme_requests);
      EXPECT_GE(after.messages - before.messages, 6u);
    }
    // The native stringify saved before wrapping, so reading the notes does not add to them.
    const auto seen = h_->eval("window.nativeStringify(window.seen)");
    ASSERT_TRUE(seen) << seen.error();
    // The eval result is JSON text of a string, which is itself JSON text of the notes, so it is
    // parsed twice.
    const json strings = json::parse(json::parse(*seen).get<std::string>());
    // The wrappers do see what passes through them: the page's own probes.
    for (const std::string probe : {"probe-headers", "probe-json", "probe-fetch", "probe-trap"}) {
      EXPECT_TRUE(std::any_of(strings.begin(), strings.end(),
                              [&](const json& text) { return text == probe; }))
          << probe << " was not seen";
    }
    // Yet no recorded string contains the key, on either transport.
    for (const auto& text : strings)
      ASSERT_EQ(text.get<std::string>().find(key), std::string::npos) << "a wrapper saw the key";
  }
}

// Both transports: what cannot be sent rejects the call at once with the engine's own error and
// leaves no callback behind; the next call goes through.
TEST_F(BridgeWebView, UnsendableCallsRejectAtOnceAndLeaveNoCallbacks) {
  // The same unsendable calls on a page that can fetch and on one confined to messages.
  h_->server().serve("/csp-unsendable", {200,
                                         "text/html",
                                         "<!doctype html><title>csp</title>",
                                         {{"Content-Security-Policy", "connect-src 'self'"}}});
  for (const std::string path : {"/", "/csp-unsendable"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(h_->load(path));
    // BigInt and a cycle cannot be turned into JSON, a space makes a header name invalid, and a
    // newline makes a header value invalid; each should fail with a TypeError at once. The
    // callbacks count before and after shows none are left behind.
    const auto r = page(R"(
      const I = window.__SHELL_INTERNALS__;
      await I.invoke('plugin:bridgetest|echo', {});  // on the policy page, the switch to messages
      const cycle = {}; cycle.self = cycle;
      const cases = [
        [{ n: 1n }, undefined],
        [cycle, undefined],
        [{}, { headers: { 'bad name': 'x' } }],
        [{}, { headers: { 'X-Ok': 'line\nbreak' } }],
      ];
      const before = I.callbacks.size;
      const results = [];
      for (const [payload, options] of cases) {
        let settled = 'pending';
        I.invoke('plugin:bridgetest|echo', payload, options).then(
            () => { settled = 'resolved'; }, (e) => { settled = e instanceof TypeError ? 'TypeError' : String(e); });
        await null; await null;  // a rejection made at once is seen within two microtask turns
        results.push(settled);
      }
      const left = I.callbacks.size - before;
      const after = await I.invoke('plugin:bridgetest|echo', { after: true });
      return { results, left, after };)");
    ASSERT_TRUE(r.ok) << r.value;
    // All four reject with TypeError, no callback remains, and a following call still works.
    EXPECT_EQ(r.value, json::parse(R"({"results":["TypeError","TypeError","TypeError","TypeError"],
        "left":0,"after":{"after":true}})"));
  }
}

// Every frame may post to the message handler. A frame of another origin that floods it with
// text that does not parse gets a few console reports a second on the top page, the rest are
// counted only; the top page's own calls meanwhile all complete.
TEST_F(BridgeWebView, FloodingFrameGetsAFewReportsAndTopPageCallsComplete) {
  const std::string frame_origin =
      "http://localhost:" + h_->server().url("/").substr(std::string("http://127.0.0.1:").size());
  // The number of malformed messages the frame sends.
  constexpr int kFlood = 3000;
  // The frame posts "{" in bursts of 100 per timer turn until 3000 are sent; the message "one"
  // makes it post a single "{".
  h_->server().serve("/flood-frame",
                     {200,
                      "text/html",
                      "<!doctype html><script>"
                      "const post = (m) => window.webkit.messageHandlers.ipc.postMessage(m);"
                      "addEventListener('message', (e) => {"
                      "  if (e.data === 'one') return post('{');"
                      "  let sent = 0;"
                      "  (function burst() {"
                      "    for (let i = 0; i < 100 && sent < " +
                          std::to_string(kFlood) +
                          "; i++, sent++) post('{');"
                          "    if (sent < " +
                          std::to_string(kFlood) +
                          ") setTimeout(burst, 0);"
                          "  })();"
                          "});</script>",
                      {}});
  h_->server().serve(
      "/flood-top", {200,
                     "text/html",
                     "<!doctype html><title>top</title><iframe onload=\"window.frameLoaded = true\""
                     " src=\"" +
                         frame_origin + "flood-frame\"></iframe>",
                     {}});
  page_ = "/flood-top";
  ASSERT_TRUE(h_->load(page_));
  ASSERT_TRUE(h_->eval(std::string(kPageHelpers) + "; 0"));
  // The frame must be loaded before it is asked to flood.
  ASSERT_TRUE(wait_for("!!window.frameLoaded", true));
  // A null contentDocument confirms the frame's origin differs from the page's.
  ASSERT_EQ(value("document.querySelector('iframe').contentDocument"), nullptr)
      << "the frame is of another origin";

  const BridgeTraffic before = traffic();
  const auto started = std::chrono::steady_clock::now();
  // Starts the flood and, while it runs, makes 40 calls, counting those whose answer matches.
  const auto r = page(R"(
    document.querySelector('iframe').contentWindow.postMessage('go', '*');
    let done = 0;
    for (let i = 0; i < 40; i++) {
      const v = await window.__SHELL_INTERNALS__.invoke('plugin:bridgetest|echo', { i });
      if (v.i === i) done++;
    }
    return done;)");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, 40);
  BridgeTraffic flooded = traffic();
  // Polls up to 1000 × 20 ms, twenty seconds, until all 3000 malformed messages have been counted.
  for (int i = 0; i < 1000 && flooded.malformed_messages - before.malformed_messages < kFlood;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    flooded = traffic();
  }
  // The elapsed seconds, rounded down, bound how long the flood could have lasted.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
          .count();
  const std::uint64_t malformed = flooded.malformed_messages - before.malformed_messages;
  const std::uint64_t logged = flooded.malformed_logged - before.malformed_logged;
  const std::uint64_t dropped = flooded.malformed_dropped - before.malformed_dropped;
  // Every malformed message was counted.
  ASSERT_EQ(malformed, static_cast<std::uint64_t>(kFlood));
  // Each one was either logged or dropped, never both and never neither.
  EXPECT_EQ(logged + dropped, malformed);
  // The flood exceeded the budget, so some went unreported.
  EXPECT_GT(dropped, 0u);
  // At most the budget in each second the flood could have spanned.
  EXPECT_LE(logged, kMalformedMessageLogsPerSecond * static_cast<std::uint64_t>(seconds + 2));

  // After a quiet second the next report comes, with how many went unreported before it: the
  // page's console has one report per logged message and accounts for every dropped one.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // One more malformed message, whose report should follow with a count of those dropped before
  // it.
  ASSERT_TRUE(
      h_->eval("document.querySelector('iframe').contentWindow.postMessage('one', '*'); 0"));
  // Waits for every logged report plus this new one, each containing "parse error".
  ASSERT_TRUE(wait_for("window.t.consoleErrors.filter((e) => e.includes('parse error')).length",
                       static_cast<int>(logged) + 1));
  // Splits the console into reports and dropped-message summaries, adding up the numbers the
  // summaries give.
  const json console = value(R"((() => {
    let reports = 0, unreported = 0;
    for (const e of window.t.consoleErrors) {
      const m = /^(\d+) more malformed IPC messages were dropped$/.exec(e);
      if (m) unreported += Number(m[1]); else reports++;
    }
    return [reports, unreported]; })())");
  // One report per logged message plus the new one, and the summaries account for every dropped
  // message.
  EXPECT_EQ(console, json({logged + 1, dropped}));
}

}  // namespace
}  // namespace pivlo::bridge

// Initializes gtest before the harness, then runs all tests inside it.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  using pivlo::test_support::AppHarness;
  return pivlo::test_support::run_all_tests_in_harness(pivlo::bridge::g_harness, [] {
    // The app gets the bridgetest plugin built from its own bridge, with kGranted granted locally.
    return AppHarness::create(
        [](pivlo::shell::App& app) {
          return std::vector<pivlo::command::Plugin>{pivlo::bridge::test_plugin(app.bridge())};
        },
        AppHarness::grant_locally(pivlo::bridge::kGranted));
  });
}
