// What the bridge does with a page call after the access check.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "access/command_grant.h"

namespace pivlo::access {

// The call goes on. A plugin command goes to the plugin named `plugin`
// with the command name; without a plugin it is an application command and
// `command` is the whole identifier. `grants` are the grants that admitted
// the call (empty where the call passes unchecked: the channel-data fetch and
// application commands of local pages).
struct Admitted {
  std::optional<std::string> plugin;
  std::string command;
  std::vector<CommandGrant> grants;
};

// The call is answered with `message` as its error and nothing runs.
struct Refused {
  std::string message;
};

using AccessDecision = std::variant<Admitted, Refused>;

// "Command " + the identifier as the page sent it + " not allowed by ACL".
std::string not_allowed_message(std::string_view identifier);

}  // namespace pivlo::access
