// The shell's core plugins, each made from what it works with: the running application's
// windows and loop (`command::Host`), the application's identity and, for the resource-based
// ones, the resource table they share.
#pragma once

#include <memory>

#include "command/host.h"
#include "command/plugin.h"
#include "platform/menu_model.h"
#include "services/core/app_info.h"
#include "services/core/resource_table.h"

namespace pivlo::services::core {

command::Plugin make_path_plugin(AppInfo info);
command::Plugin make_window_plugin(command::Host& host);
command::Plugin make_webview_plugin(command::Host& host);
command::Plugin make_app_plugin(AppInfo info);
command::Plugin make_resources_plugin(std::shared_ptr<ResourceTable> resources);
command::Plugin make_image_plugin(std::shared_ptr<ResourceTable> resources);
// `default_menu`: the shell's default menu bar, which `menu|create_default` copies.
command::Plugin make_menu_plugin(command::Host& host, platform::MenuBar default_menu,
                                 std::shared_ptr<ResourceTable> resources);

// Ends the definition of a built-in plugin; these definitions are fixed, so a refusal is a
// programming error and aborts.
command::Plugin finish_plugin(command::PluginBuilder&& builder);

}  // namespace pivlo::services::core
