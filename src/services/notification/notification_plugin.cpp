#include "services/notification/notification_plugin.h"

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/notification/delivery_request.h"
#include "services/notification/notification_options.h"
#include "services/notification/notification_service.h"
#include "shell/app.h"

namespace pivlo::embedded {
extern const std::string_view notification_js;
}

namespace pivlo::services {
namespace {

void notify(shell::Invocation invocation) {
  if (invocation.has_bytes_payload()) {
    invocation.responder.reject(shell::bytes_payload_error(invocation.command, "options"));
    return;
  }
  const nlohmann::json* raw = invocation.raw_arg("options");
  if (raw == nullptr) {
    invocation.responder.reject(shell::missing_key_error(invocation.command, "options"));
    return;
  }
  auto options = decode_notification_options(*raw);
  if (!options) {
    invocation.responder.reject(
        shell::invalid_args_error(invocation.command, "options", options.error()));
    return;
  }
  shell::App& app = *invocation.app;
  const NotificationIdentity identity{app.config().product_name, app.config().identifier,
                                      app.backend().application_name()};
  platform::DesktopNotification request = make_delivery_request(*options, identity);
  invocation.responder.resolve_null();
  // A click brings the application forward, as clicking a notification does on every desktop.
  app.require<NotificationService>().hand_over(
      std::move(request), NotificationService::reopen_application(app.backend()));
}

}  // namespace

shell::Plugin make_notification_plugin() {
  shell::Plugin plugin;
  plugin.name = "notification";
  plugin.initialize = [](shell::App& app,
                         const nlohmann::json&) -> std::expected<void, std::string> {
    shell::App* owner = &app;
    app.manage(NotificationService::create(
        app.backend(), [owner](std::function<void()> task) { owner->spawn(std::move(task)); }));
    return {};
  };
  plugin.page_scripts.emplace_back(embedded::notification_js);
  plugin.commands.emplace("notify", notify);
  // This desktop never asks the user: notifications are always allowed.
  plugin.commands.emplace("request_permission", [](shell::Invocation invocation) {
    invocation.responder.resolve("granted");
  });
  plugin.commands.emplace("is_permission_granted",
                          [](shell::Invocation invocation) { invocation.responder.resolve(true); });
  return plugin;
}

}  // namespace pivlo::services
