// Tells the user about the page's downloads, as a browser would: a notification from the
// application when one finished (a click shows the file in its folder) or failed. The backend
// saves them; this plugin has no commands.
#pragma once

#include "shell/plugin.h"

namespace pivlo::services {

// Register after the notification and opener plugins, whose services it uses.
shell::Plugin make_download_plugin();

}  // namespace pivlo::services
