/*
 * Builds the shell's core plugins from the built-in context. The resources, image and menu plugins
 * share one ResourceTable, so an image's id can be used as a menu icon.
 */
#include "services/core/core_plugins.h"

#include "bridge/bridge.h"
#include "config/built_in_context.h"
#include "menu/default_menu.h"
#include "platform/backend.h"
#include "services/core/plugins.h"

namespace pivlo::services::core {

std::vector<command::Plugin> make_core_plugins(command::Host& host, bridge::Bridge& bridge,
                                               const config::BuiltInContext& context) {
  // One identity value is built from config and copied into both the path plugin and the app
  // plugin.
  const AppInfo info{context.config.product_name, context.config.version.to_string(),
                     context.config.identifier};
  // Images, menus and menu items share one table of resource ids.
  auto resources = std::make_shared<ResourceTable>();
  // The order of these pushes is the registration order that core_plugins.h documents.
  std::vector<command::Plugin> plugins;
  plugins.push_back(make_path_plugin(info));
  plugins.push_back(bridge.make_event_plugin());
  plugins.push_back(make_window_plugin(host));
  plugins.push_back(make_webview_plugin(host));
  plugins.push_back(make_app_plugin(info));
  plugins.push_back(make_resources_plugin(resources));
  plugins.push_back(make_image_plugin(resources));
  // The default menu bar is built once here and uses the backend's application name at
  // construction time.
  plugins.push_back(make_menu_plugin(
      host, menu::default_menu_bar(context.package, host.backend().application_name()), resources));
  return plugins;
}

}  // namespace pivlo::services::core
