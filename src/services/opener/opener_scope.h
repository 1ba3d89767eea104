// Which targets the opener's page commands may open: scope entries from the
// admitted grants (a URL or path glob plus a program rule), deny before allow.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "access/glob.h"
#include "access/scope_value.h"

namespace pivlo::services {

// Which program choices an entry admits.
struct ProgramRule {
  enum class Kind { NoProgram, Any, Never, Named };
  Kind kind = Kind::NoProgram;
  std::string name;  // Named
  bool admits(const std::optional<std::string>& with) const;
};

struct UrlScopeEntry {
  access::Glob url;
  ProgramRule app;
};

struct PathScopeEntry {
  access::Glob path;  // over absolute, lexically normal paths
  ProgramRule app;
};

using OpenerScopeEntry = std::variant<UrlScopeEntry, PathScopeEntry>;

struct OpenerScope {
  std::vector<OpenerScopeEntry> allow;
  std::vector<OpenerScopeEntry> deny;
};

// Base-directory variables a path pattern may begin with ("$HOME", ...), by name
// without the "$", mapped to absolute directories.
using BaseDirectories = std::map<std::string, std::string, std::less<>>;

// The directories of this user and application (`app_identifier` names the app's own ones).
BaseDirectories base_directories(std::string_view app_identifier);

// One scope entry: {"url": glob, "app"?: rule} or {"path": glob, "app"?: rule}.
std::expected<OpenerScopeEntry, std::string> convert_opener_scope_entry(
    const access::ScopeValue& value, const BaseDirectories& directories);

// Absolute and lexically normal ("." and ".." folded), relative to the working directory.
std::string normalize_path(std::string_view path);

bool url_allowed(const OpenerScope& scope, std::string_view url,
                 const std::optional<std::string>& with);
// `path` as normalize_path leaves it.
bool path_allowed(const OpenerScope& scope, std::string_view path,
                  const std::optional<std::string>& with);

}  // namespace pivlo::services
