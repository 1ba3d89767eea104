// A real application (GTK backend, WebKitGTK web view) whose pages come from a loopback server
// that counts as the app's own frontend, for real-engine tests and benchmarks. The event loop
// runs on the main thread; the test or benchmark drives the page from a thread of its own.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/access_tables.h"
#include "access/glob.h"
#include "config/built_in_context.h"
#include "loopback_http_server.h"
#include "services/core/core_plugins.h"
#include "shell/app.h"

namespace pivlo::test_support {

using namespace std::chrono_literals;

// The page's answer: {"ok": value} or {"error": value}.
struct PageResult {
  bool ok = false;
  nlohmann::json value;
};

class AppHarness {
 public:
  using EditTables = std::function<void(access::AccessTables&)>;

  // The error of `create` when no display can be opened; every other error means the
  // application could not be built.
  static constexpr std::string_view kNoDisplay = "no display";

  // The test's plugins, made once the application exists (some work with its windows).
  using MakePlugins = std::function<std::vector<command::Plugin>(shell::App&)>;

  // `edit_tables` may change the built-in grants.
  static std::expected<std::unique_ptr<AppHarness>, std::string> create(
      MakePlugins make_plugins = {}, EditTables edit_tables = {}) {
    auto harness = std::unique_ptr<AppHarness>(new AppHarness());
    auto server = loopback::LoopbackHttpServer::start();
    if (!server) return std::unexpected(server.error());
    harness->server_ = std::move(*server);
    harness->server_->serve("/", {200, "text/html", "<!doctype html><title>start</title>", {}});

    auto backend = platform::make_default_backend();
    if (!backend) return std::unexpected(std::string(kNoDisplay));
    config::BuiltInContext context = config::build_context();
    context.config.frontend_address = url::parse(harness->server_->url("/"));
    if (edit_tables) {
      auto tables = std::make_shared<access::AccessTables>(*context.access_tables);
      edit_tables(*tables);
      context.access_tables = tables;
    }

    shell::AppOptions options;
    options.ephemeral_website_data = true;
    options.default_menu = false;
    auto app = shell::App::create(std::move(context), std::move(backend), std::move(options));
    if (!app) return std::unexpected(app.error());
    shell::App& made = **app;
    // The test's plugins, then the shell's core plugins behind them, as the program has it.
    if (auto done =
            made.install(make_plugins ? make_plugins(made) : std::vector<command::Plugin>{});
        !done)
      return std::unexpected(done.error());
    if (auto done =
            made.install(services::core::make_core_plugins(made, made.bridge(), made.context()));
        !done)
      return std::unexpected(done.error());
    harness->app_ = std::move(*app);
    return harness;
  }

  // Grants each command to local pages in the window `main`.
  static EditTables grant_locally(std::vector<std::string> commands) {
    return [commands = std::move(commands)](access::AccessTables& tables) {
      for (const std::string& command : commands)
        tables.grants[command].push_back(
            access::CommandGrant{access::LocalOrigin{}, {*access::Glob::compile("main")}, {}, {}});
    };
  }

  shell::App& app() { return *app_; }
  loopback::LoopbackHttpServer& server() { return *server_; }
  std::thread::id main_thread() const { return main_thread_; }

  // Runs the loop here until `driver`, started on its own thread once the app is ready,
  // returns; gives the driver's result (if it has one).
  template <class Driver>
  std::invoke_result_t<Driver> run(Driver driver) {
    using Result = std::invoke_result_t<Driver>;
    constexpr bool kHasResult = !std::is_void_v<Result>;
    std::conditional_t<kHasResult, Result, int> result{};
    std::thread thread;
    app_->run([&](platform::MainThread, shell::App& app, platform::AppEvent event) {
      if (event != platform::AppEvent::Ready || thread.joinable()) return;
      main_thread_ = std::this_thread::get_id();
      thread = std::thread([&] {
        // The window's first load of "/" is still in flight at Ready. A test's own load of "/"
        // issued now could be satisfied by that first document, which the second load then
        // replaces under the test's feet (its pending calls never settle).
        (void)wait_for("document.readyState === 'complete' && location.href === " +
                       nlohmann::json(server_->url("/")).dump());
        if constexpr (kHasResult)
          result = driver();
        else
          driver();
        app.exit(0);
      });
    });
    if (thread.joinable()) thread.join();
    if constexpr (kHasResult) return result;
  }

  // Driver thread: the completion value of `script` as JSON text, or the error.
  std::expected<std::string, std::string> eval(const std::string& script,
                                               std::chrono::milliseconds timeout = 30s) {
    using Result = std::expected<std::string, std::string>;
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    app_->post([this, promise, script](platform::MainThread main) {
      platform::Window* window = app_->window(main, "main");
      if (window == nullptr) return promise->set_value(std::unexpected(std::string("no window")));
      window->webview().evaluate_script_for_result(
          main, script, [promise](platform::MainThread, Result r) { promise->set_value(r); });
    });
    if (future.wait_for(timeout) != std::future_status::ready)
      return std::unexpected(std::string("timed out"));
    return future.get();
  }

  // Driver thread: `script`'s value parsed as JSON (null when the script failed).
  nlohmann::json eval_json(const std::string& script) {
    auto text = eval(script);
    if (!text) return nullptr;
    return nlohmann::json::parse(*text, nullptr, false);
  }

  // Driver thread: runs `body` as an async function in the page and waits for it to settle,
  // looking every `poll` (each look is a script evaluation that interrupts the page).
  PageResult eval_async(const std::string& body, std::chrono::milliseconds timeout = 30s,
                        std::chrono::milliseconds poll = 5ms) {
    const std::string start =
        "(function () { window.__pivloTest = undefined; (async () => {\n" + body +
        "\n})().then((v) => { window.__pivloTest = JSON.stringify({ ok: v === undefined ? null : "
        "v }); }, (e) => { window.__pivloTest = JSON.stringify({ error: e instanceof Error ? "
        "String(e) : e }); }); return 0; })()";
    if (!eval(start, timeout)) return {false, "could not start the script"};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto text = eval("window.__pivloTest === undefined ? null : window.__pivloTest");
      if (text && *text != "null") {
        const auto outer = nlohmann::json::parse(*text, nullptr, false);
        if (!outer.is_string()) return {false, *text};
        const auto inner = nlohmann::json::parse(outer.get<std::string>(), nullptr, false);
        if (inner.contains("ok")) return {true, inner["ok"]};
        return {false, inner.value("error", nlohmann::json())};
      }
      std::this_thread::sleep_for(poll);
    }
    return {false, "pending"};
  }

  // Driver thread: waits until `condition` (a page expression) is true.
  bool wait_for(const std::string& condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (eval("!!(" + condition + ")") == "true") return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Driver thread: loads `path` from the server and waits until the new document is complete.
  bool load(const std::string& path) {
    const std::string address = server_->url(path);
    // Marks the current document, so that a reload of the same address is waited for.
    (void)eval("window.__pivloOldDocument = true; 0");
    app_->post([this, address](platform::MainThread main) {
      if (platform::Window* window = app_->window(main, "main"))
        window->webview().load_uri(main, address);
    });
    return wait_for("document.readyState === 'complete' && location.href === " +
                    nlohmann::json(address).dump() + " && !window.__pivloOldDocument");
  }

  // Driver thread: the labels of the app's windows.
  std::vector<std::string> window_labels() {
    return app_
        ->on_main_sync<std::vector<std::string>>(
            [this](platform::MainThread main) { return app_->window_labels(main); })
        .value_or(std::vector<std::string>{});
  }

 private:
  AppHarness() = default;
  std::unique_ptr<loopback::LoopbackHttpServer> server_;
  std::unique_ptr<shell::App> app_;
  std::thread::id main_thread_;
};

}  // namespace pivlo::test_support
