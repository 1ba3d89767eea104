// The permission vocabulary: per plugin key, the commands it offers, its
// permissions and its default set. It is the input from which the grant
// table is resolved; the access check never reads it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/scope_value.h"

namespace pivlo::access {

struct PermissionDef {
  std::string identifier;  // bare, e.g. "allow-notify"
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<ScopeValue>> scope_allow;
  std::optional<std::vector<ScopeValue>> scope_deny;
};

struct PermissionSet {
  std::string identifier;            // always "default" here
  std::string description;           // empty
  std::vector<std::string> members;  // bare or "key:identifier", in stored order
};

struct PluginPermissions {
  std::string key;                    // e.g. "core:window", "notification"
  std::vector<std::string> commands;  // command names in vocabulary order
  std::vector<PermissionDef> permissions;
  PermissionSet default_set;

  const PermissionDef* find_permission(std::string_view identifier) const;
};

struct PermissionCatalogue {
  std::vector<PluginPermissions> keys;  // vocabulary order

  const PluginPermissions* find_key(std::string_view key) const;
  std::size_t permission_count() const;
  std::size_t allowing_count() const;  // permissions that allow a command or carry allow scopes
  std::size_t denying_count() const;
};

// "allow-" / "deny-" + the command name with underscores written as hyphens.
std::string allow_permission_name(std::string_view command);
std::string deny_permission_name(std::string_view command);

// The plugin name by which pages address a key's commands ("core:window" -> "window").
std::string plugin_name_of_key(std::string_view key);

// Builds the vocabulary from its data form, deriving the allow-/deny- pair of
// every command; the error names what was malformed.
std::expected<PermissionCatalogue, std::string> parse_permission_catalogue(
    std::string_view json_text);

// The built-in vocabulary (compiled into the program).
std::expected<PermissionCatalogue, std::string> load_permission_catalogue();

}  // namespace pivlo::access
