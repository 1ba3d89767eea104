// The shell's core plugins in their registration order.
#include "shell/core_plugins.h"

#include "bridge/event_plugin.h"
#include "services/core/plugins.h"

namespace pivlo::shell {

std::vector<Plugin> make_core_plugins() {
  using namespace services::core;
  // Images, menus and menu items share one table of resource ids.
  auto resources = std::make_shared<ResourceTable>();
  std::vector<Plugin> plugins;
  plugins.push_back(make_path_plugin(app_host));
  plugins.push_back(bridge::make_event_plugin());
  plugins.push_back(make_window_plugin(app_host));
  plugins.push_back(make_webview_plugin(app_host));
  plugins.push_back(make_app_plugin(app_host));
  plugins.push_back(make_resources_plugin(resources));
  plugins.push_back(make_image_plugin(resources));
  plugins.push_back(make_menu_plugin(app_host, resources));
  return plugins;
}

}  // namespace pivlo::shell
