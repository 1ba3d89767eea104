/*
 * Builds the application's shared services once and registers the plugins that use them on an app
 * that has not run yet. One opener and one notification service are shared by several plugins. The
 * deep-link service and the oauth-bridge plugin are made first because either can fail, and a
 * failure returns an error before any plugin is registered. The plugins then go in a fixed order
 * with the shell's core plugins last, followed by the close handler, the deep-link setup hook and
 * the install call.
 */
#include "lib/assembly.h"

#include <memory>
#include <utility>
#include <vector>

#include "lib/deep_link_wiring.h"
#include "lib/lifecycle.h"
#include "lib/oauth_bridge.h"
#include "services/core/core_plugins.h"
#include "services/deep_link/deep_link_plugin.h"
#include "services/download/download_plugin.h"
#include "services/notification/notification_plugin.h"
#include "services/opener/opener_plugin.h"
#include "services/single_instance/process_arguments.h"
#include "services/single_instance/single_instance_plugin.h"

namespace pivlo::app_lib {

std::expected<void, std::string> install_application(shell::App& app) {
  const config::BuiltInConfiguration& config = app.config();
  platform::Backend& backend = app.backend();

  auto opener = std::make_shared<services::Opener>();
  // The service runs its tasks through app.spawn; the lambda captures `app` by reference, so the
  // app must outlive the service.
  auto notifications = services::NotificationService::create(
      backend, [&app](std::function<void()> task) { app.spawn(std::move(task)); });
  const services::NotificationIdentity identity{config.product_name, config.identifier,
                                                backend.application_name()};
  auto deep_link = services::make_deep_link(config.plugin_section("deep-link"), app.events());
  if (!deep_link)
    return std::unexpected("plugin deep-link failed to initialize: " + deep_link.error());
  auto oauth_bridge = make_oauth_bridge_plugin(opener, config.identity_provider_domain_suffix);
  if (!oauth_bridge)
    return std::unexpected("error while defining the plugin oauth-bridge: " + oauth_bridge.error());

  // Order in this vector is the order of registration.
  std::vector<command::Plugin> plugins;
  // First: a later launch hands over before anything else of it starts.
  plugins.push_back(services::make_single_instance_plugin(
      app, config.identifier, route_second_launches(backend, *deep_link)));
  plugins.push_back(services::make_opener_plugin(opener, app.access(), config.identifier));
  plugins.push_back(services::make_deep_link_plugin(*deep_link, services::process_arguments()));
  plugins.push_back(services::make_notification_plugin(notifications, identity, backend));
  plugins.push_back(services::make_download_plugin(app, notifications, identity, opener));
  plugins.push_back(std::move(*oauth_bridge));
  for (command::Plugin& core : services::core::make_core_plugins(app, app.bridge(), app.context()))
    plugins.push_back(std::move(core));

  app.add_window_event_handler(&on_window_event);
  app.set_setup_hook(make_deep_link_setup_hook(*deep_link));
  // The install result is returned unchanged, success or error.
  return app.install(std::move(plugins));
}

}  // namespace pivlo::app_lib
