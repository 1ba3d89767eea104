// The core plugin "event": listen, unlisten, emit and emit_to for the page, over the
// application's event hub; listeners are registered in the page through `host`'s windows.
#pragma once

#include "command/host.h"
#include "command/plugin.h"

namespace pivlo::bridge {

class EventHub;

command::Plugin make_event_plugin(command::Host& host, EventHub& events);

}  // namespace pivlo::bridge
