// The "opener" plugin: the page commands `open_url`, `open_path` and `reveal_item_in_dir`
// (scope-checked against the grants by `access`), and the page script that sends new-window
// link clicks to `open_url`.
#pragma once

#include <memory>
#include <string>

#include "command/plugin.h"
#include "services/opener/opener.h"

namespace pivlo::access {
class AccessAuthority;
}

namespace pivlo::services {

// `identifier`: the application's, which names its own folders in path scopes.
command::Plugin make_opener_plugin(std::shared_ptr<Opener> opener,
                                   const access::AccessAuthority& access, std::string identifier);

}  // namespace pivlo::services
