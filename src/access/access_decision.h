// What the bridge does with a page call after the access check.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "access/command_grant.h"

namespace pivlo::access {

// The grants that admitted a call, in table order. They are shared with the
// access authority, not copied: its tables never change, so handing a call
// its grants costs a reference count, not an allocation per grant.
class AdmittedGrants {
 public:
  using List = std::vector<CommandGrant>;

  AdmittedGrants() = default;
  explicit AdmittedGrants(std::shared_ptr<const List> grants) : grants_(std::move(grants)) {}

  bool empty() const { return !grants_ || grants_->empty(); }
  std::size_t size() const { return grants_ ? grants_->size() : 0; }
  const CommandGrant& operator[](std::size_t i) const { return (*grants_)[i]; }
  List::const_iterator begin() const { return grants_ ? grants_->begin() : List::const_iterator{}; }
  List::const_iterator end() const { return grants_ ? grants_->end() : List::const_iterator{}; }

  // What a command's invocation carries; null when there are none.
  const std::shared_ptr<const List>& shared() const { return grants_; }

 private:
  std::shared_ptr<const List> grants_;
};

// The call goes on. A plugin command goes to the plugin named `plugin`
// with the command name; without a plugin it is an application command and
// `command` is the whole identifier. `grants` are the grants that admitted
// the call (empty where the call passes unchecked: the channel-data fetch and
// application commands of local pages).
struct Admitted {
  std::optional<std::string> plugin;
  std::string command;
  AdmittedGrants grants;
};

// The call is answered with `message` as its error and nothing runs.
struct Refused {
  std::string message;
};

using AccessDecision = std::variant<Admitted, Refused>;

// "Command " + the identifier as the page sent it + " not allowed by ACL".
std::string not_allowed_message(std::string_view identifier);

}  // namespace pivlo::access
