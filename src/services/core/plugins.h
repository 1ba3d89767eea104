// The shell's core plugins, each built from the host it works against and,
// for the resource-based ones, the resource table they share.
#pragma once

#include <memory>

#include "services/core/core_host.h"
#include "services/core/resource_table.h"
#include "shell/plugin.h"

namespace pivlo::services::core {

shell::Plugin make_path_plugin(HostOf host);
shell::Plugin make_window_plugin(HostOf host);
shell::Plugin make_webview_plugin(HostOf host);
shell::Plugin make_app_plugin(HostOf host);
shell::Plugin make_resources_plugin(std::shared_ptr<ResourceTable> resources);
shell::Plugin make_image_plugin(std::shared_ptr<ResourceTable> resources);
shell::Plugin make_menu_plugin(HostOf host, std::shared_ptr<ResourceTable> resources);

// Ends the definition of a built-in plugin; these definitions are fixed, so a refusal is a
// programming error and aborts.
shell::Plugin finish_plugin(shell::PluginBuilder&& builder);

}  // namespace pivlo::services::core
