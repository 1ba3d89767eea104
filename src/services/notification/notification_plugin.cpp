/*
 * Builds the "notification" plugin: a `notify` command that checks the page's `options` argument,
 * turns it into a desktop request and passes it to the shared service, plus two permission
 * commands that answer fixed values. `notify` rejects on a bytes payload, a missing `options` key
 * or an options decode error, in that order. It resolves the page's promise with null before the
 * hand-over starts, so the page never learns whether the desktop showed anything.
 */
#include "services/notification/notification_plugin.h"

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command/invocation.h"
#include "platform/backend.h"
#include "services/notification/delivery_request.h"
#include "services/notification/notification_options.h"
#include "services/notification/notification_service.h"

namespace pivlo::embedded {
extern const std::string_view notification_js;
}

namespace pivlo::services {
namespace {

void notify(NotificationService& service, const NotificationIdentity& identity,
            platform::Backend& backend, command::Invocation invocation) {
  // Each rejection returns at once, so every path through this function answers the responder
  // exactly once.
  if (invocation.has_bytes_payload()) {
    invocation.responder.reject(command::bytes_payload_error(invocation.command, "options"));
    return;
  }
  // A null pointer here means there is no `options` key; what the key holds is judged only by the
  // decoder.
  const nlohmann::json* raw = invocation.raw_arg("options");
  if (raw == nullptr) {
    invocation.responder.reject(command::missing_key_error(invocation.command, "options"));
    return;
  }
  auto options = decode_notification_options(*raw);
  if (!options) {
    // The decoder's text becomes the detail after the invalid-args prefix that names the command
    // and `options`.
    invocation.responder.reject(
        command::invalid_args_error(invocation.command, "options", options.error()));
    return;
  }
  platform::DesktopNotification request = make_delivery_request(*options, identity);
  // Resolving before hand_over means the page's answer never waits on the desktop, which may take
  // up to kDeliveryTimeout on a worker.
  invocation.responder.resolve_null();
  // A click brings the application forward, as clicking a notification does on every desktop.
  service.hand_over(std::move(request), NotificationService::reopen_application(backend));
}

}  // namespace

command::Plugin make_notification_plugin(std::shared_ptr<NotificationService> service,
                                         NotificationIdentity identity,
                                         platform::Backend& backend) {
  command::Plugin plugin;
  plugin.name = "notification";
  plugin.page_scripts.emplace_back(embedded::notification_js);
  // The closure shares ownership of the service and keeps its own copy of the identity, but holds
  // backend only by reference, so backend must outlive the plugin's commands.
  plugin.commands.emplace("notify", [service = std::move(service), identity = std::move(identity),
                                     &backend](command::Invocation invocation) {
    notify(*service, identity, backend, std::move(invocation));
  });
  // This desktop never asks the user: notifications are always allowed.
  plugin.commands.emplace("request_permission", [](command::Invocation invocation) {
    invocation.responder.resolve("granted");
  });
  plugin.commands.emplace("is_permission_granted", [](command::Invocation invocation) {
    invocation.responder.resolve(true);
  });
  return plugin;
}

}  // namespace pivlo::services
