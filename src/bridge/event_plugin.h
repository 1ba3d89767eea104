// The core plugin "event": listen, unlisten, emit and emit_to for the page.
#pragma once

#include "shell/plugin.h"

namespace pivlo::bridge {

shell::Plugin make_event_plugin();

}  // namespace pivlo::bridge
