// One grant of the grant table, and the table itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "access/glob.h"
#include "url/url_pattern.h"

namespace pivlo::access {

struct LocalOrigin {};

struct RemoteOrigin {
  url::UrlPattern pattern;  // compiled once at start-up
  std::string source;       // the pattern text as authored
};

// Which pages a grant admits: local pages, or remote pages matching a pattern.
using OriginRule = std::variant<LocalOrigin, RemoteOrigin>;

struct CommandGrant {
  OriginRule origin;
  std::vector<Glob> window_patterns;
  std::vector<Glob> webview_patterns;
  std::optional<std::uint64_t> scope_id;  // key into the command-scope table
};

// Byte-wise order that settles most comparisons on the length alone, which
// keeps the per-call lookup cheap; looked up with string views.
struct IdentifierOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }
};

// Command identifier -> its grants in order; looked up byte for byte.
using GrantTable = std::map<std::string, std::vector<CommandGrant>, IdentifierOrder>;

}  // namespace pivlo::access
