// Everything the access check consults, built once at start-up.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/command_grant.h"
#include "access/scope_value.h"

namespace pivlo::access {

struct ScopeLists {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

struct AccessTables {
  GrantTable grants;
  GrantTable denies;
  std::map<std::uint64_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists, std::less<>> global_scopes;  // by plugin name
  // Whether the application's own (non-plugin) commands have a vocabulary;
  // without one they are not checked for local pages.
  bool app_commands_have_permissions = false;
};

}  // namespace pivlo::access
