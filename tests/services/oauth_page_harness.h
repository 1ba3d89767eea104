// The application's page plugins (opener, notification, oauth-bridge) in a real app: GTK
// backend, WebKitGTK web view, pages from a loopback server that counts as the app's own
// frontend. The event loop runs on the main thread; the test drives the page from another.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/access_tables.h"
#include "config/built_in_context.h"
#include "lib/oauth_bridge.h"
#include "loopback_http_server.h"
#include "services/notification/notification_plugin.h"
#include "services/opener/opener_plugin.h"
#include "shell/app.h"

namespace pivlo::services::testing {

using namespace std::chrono_literals;

class PageHarness {
 public:
  using EditTables = std::function<void(access::AccessTables&)>;

  static std::expected<std::unique_ptr<PageHarness>, std::string> create(
      EditTables edit_tables = {}) {
    auto harness = std::unique_ptr<PageHarness>(new PageHarness());
    auto server = loopback::LoopbackHttpServer::start();
    if (!server) return std::unexpected(server.error());
    harness->server_ = std::move(*server);
    harness->server_->serve("/", {200, "text/html", "<!doctype html><title>start</title>", {}});

    auto backend = platform::make_default_backend();
    if (!backend) return std::unexpected(std::string("no display"));
    config::BuiltInContext context = config::build_context();
    context.config.frontend_address = url::parse(harness->server_->url("/"));
    if (edit_tables) {
      auto tables = std::make_shared<access::AccessTables>(*context.access_tables);
      edit_tables(*tables);
      context.access_tables = tables;
    }

    shell::Builder builder;
    builder.ephemeral_website_data(true).default_menu(false);
    builder.plugin(make_opener_plugin());
    builder.plugin(make_notification_plugin());
    auto oauth_bridge = app_lib::make_oauth_bridge_plugin();
    if (!oauth_bridge) return std::unexpected(oauth_bridge.error());
    builder.plugin(std::move(*oauth_bridge));
    auto app = std::move(builder).build(std::move(context), std::move(backend));
    if (!app) return std::unexpected(app.error());
    harness->app_ = std::move(*app);
    return harness;
  }

  shell::App& app() { return *app_; }
  loopback::LoopbackHttpServer& server() { return *server_; }

  // Runs the loop here until `driver`, on its own thread once the app is ready, returns.
  void run(std::function<void()> driver) {
    std::thread thread;
    app_->run([&](platform::MainThread, shell::App& app, platform::AppEvent event) {
      if (event != platform::AppEvent::Ready || thread.joinable()) return;
      thread = std::thread([&] {
        driver();
        app.exit(0);
      });
    });
    if (thread.joinable()) thread.join();
  }

  // Driver thread: the completion value of `script` as JSON text, or the error.
  std::expected<std::string, std::string> eval(const std::string& script,
                                               std::chrono::milliseconds timeout = 10s) {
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

  // Driver thread: waits until `condition` (a page expression) is true.
  bool wait_for(const std::string& condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (eval("!!(" + condition + ")") == "true") return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Driver thread: loads `path` from the server and waits until the page is complete.
  bool load(const std::string& path) {
    const std::string address = server_->url(path);
    app_->post([this, address](platform::MainThread main) {
      if (platform::Window* window = app_->window(main, "main"))
        window->webview().load_uri(main, address);
    });
    return wait_for("document.readyState === 'complete' && location.href === " +
                    nlohmann::json(address).dump());
  }

  // Driver thread: the labels of the app's windows.
  std::vector<std::string> window_labels() {
    return app_
        ->on_main_sync<std::vector<std::string>>(
            [this](platform::MainThread main) { return app_->window_labels(main); })
        .value_or(std::vector<std::string>{});
  }

 private:
  PageHarness() = default;
  std::unique_ptr<loopback::LoopbackHttpServer> server_;
  std::unique_ptr<shell::App> app_;
};

// Page script: records every bridge request the transport sends (command and JSON body),
// in order, in window.__sent; and every unhandled rejection's reason in window.__unhandled.
inline constexpr const char* kRecordBridgeCalls = R"JS(
(() => {
  window.__sent = [];
  window.__unhandled = [];
  const realFetch = window.fetch;
  window.fetch = function (resource, init) {
    const address = String(resource);
    if (address.startsWith('ipc:')) {
      const command = decodeURIComponent(address.replace(/^ipc:\/\/localhost\//, ''));
      window.__sent.push({ command, body: init && init.body ? JSON.parse(init.body) : null });
    }
    return realFetch.apply(this, arguments);
  };
  window.addEventListener('unhandledrejection', (e) => window.__unhandled.push(e.reason));
  return true;
})()
)JS";

}  // namespace pivlo::services::testing
