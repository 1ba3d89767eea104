// The application's page plugins (opener, notification, oauth-bridge) in a real app: GTK
// backend, WebKitGTK web view, pages from a loopback server that counts as the app's own
// frontend. The event loop runs on the main thread; the test drives the page from another.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "app_harness.h"
#include "lib/oauth_bridge.h"
#include "services/notification/notification_plugin.h"
#include "services/opener/opener_plugin.h"

namespace pivlo::services::testing {

using PageHarness = test_support::AppHarness;

// The application's page plugins in a real app; `edit_tables` may change the built-in grants.
inline std::expected<std::unique_ptr<PageHarness>, std::string> create_page_harness(
    PageHarness::EditTables edit_tables = {}) {
  auto oauth_bridge = app_lib::make_oauth_bridge_plugin();
  if (!oauth_bridge) return std::unexpected(oauth_bridge.error());
  std::vector<shell::Plugin> plugins;
  plugins.push_back(make_opener_plugin());
  plugins.push_back(make_notification_plugin());
  plugins.push_back(std::move(*oauth_bridge));
  return PageHarness::create(std::move(plugins), std::move(edit_tables));
}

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
