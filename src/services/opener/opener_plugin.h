// The "opener" plugin: the `Opener` service, the page commands `open_url`,
// `open_path` and `reveal_item_in_dir` (scope-checked), and the page script
// that sends new-window link clicks to `open_url`.
#pragma once

#include "shell/plugin.h"

namespace pivlo::services {

shell::Plugin make_opener_plugin();

}  // namespace pivlo::services
