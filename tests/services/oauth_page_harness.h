// The application's page plugins (opener, notification, oauth-bridge) in a real app: GTK
// backend, WebKitGTK web view, pages from a loopback server that counts as the app's own
// frontend. The event loop runs on the main thread; the test drives the page from another.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "app_harness.h"
#include "bridge/bridge.h"
#include "bridge/call.h"
#include "lib/oauth_bridge.h"
#include "services/notification/notification_plugin.h"
#include "services/opener/opener_plugin.h"

namespace pivlo::services::testing {

using PageHarness = test_support::AppHarness;

// The application's page plugins in a real app; `edit_tables` may change the built-in grants.
inline std::expected<std::unique_ptr<PageHarness>, std::string> create_page_harness(
    PageHarness::EditTables edit_tables = {}) {
  // Made as the program makes them: one opener and one notification service, shared.
  auto make_plugins = [](shell::App& app) {
    const config::BuiltInConfiguration& config = app.config();
    auto opener = std::make_shared<Opener>();
    auto notifications = NotificationService::create(
        app.backend(), [&app](std::function<void()> task) { app.spawn(std::move(task)); });
    std::vector<command::Plugin> plugins;
    plugins.push_back(make_opener_plugin(opener, app.access(), config.identifier));
    plugins.push_back(make_notification_plugin(
        notifications, {config.product_name, config.identifier, app.backend().application_name()},
        app.backend()));
    auto oauth_bridge =
        app_lib::make_oauth_bridge_plugin(opener, config.identity_provider_domain_suffix);
    if (oauth_bridge) plugins.push_back(std::move(*oauth_bridge));
    return plugins;
  };
  return PageHarness::create(PageHarness::MakePlugins(make_plugins), std::move(edit_tables));
}

// Page script: the arrays in which the page keeps every bridge call it sent (command and
// JSON body), in order, in window.__sent (filled by record_bridge_calls: the transport's own
// requests are out of the page's sight); and every unhandled rejection's reason in
// window.__unhandled.
inline constexpr const char* kRecordBridgeCalls = R"JS(
(() => {
  window.__sent = [];
  window.__unhandled = [];
  window.addEventListener('unhandledrejection', (e) => window.__unhandled.push(e.reason));
  return true;
})()
)JS";

// Driver thread: from now on, every call that reaches the bridge from the window `main` is
// appended to the page's window.__sent, in arrival order.
inline bool record_bridge_calls(PageHarness& harness) {
  return harness.app()
      .on_main_sync<bool>([&harness](platform::MainThread main) {
        shell::App* app = &harness.app();
        app->bridge().observe_calls(main, [app](platform::MainThread main, const std::string& label,
                                                const bridge::Call& call) {
          platform::Window* window = app->window(main, label);
          if (window == nullptr) return;
          const auto* body = std::get_if<nlohmann::json>(&call.body);
          const nlohmann::json entry = {{"command", call.identifier},
                                        {"body", body ? *body : nlohmann::json()}};
          window->webview().evaluate_script(
              main, "window.__sent && window.__sent.push(" +
                        entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")");
        });
        return true;
      })
      .value_or(false);
}

}  // namespace pivlo::services::testing
