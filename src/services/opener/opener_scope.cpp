/*
 * Converts opener scope entries from the access configuration into typed URL or path rules, and
 * answers whether a target is allowed. Each entry becomes a compiled glob plus a ProgramRule taken
 * from its `app` key. For path patterns, a leading `$NAME` is first replaced from the table that
 * base_directories builds, and the result is normalised like the targets it will be matched
 * against. url_allowed and path_allowed refuse if any deny entry of their kind matches; otherwise
 * they admit the target only if some allow entry matches.
 */
#include "services/opener/opener_scope.h"

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace pivlo::services {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  // Unset and empty variables both yield an empty string.
  return value != nullptr ? std::string(value) : std::string();
}

// "$NAME/rest" -> directory of NAME + "/rest"; other patterns are kept as they are.
std::expected<std::string, std::string> expand_variable(const std::string& pattern,
                                                        const BaseDirectories& directories) {
  // Only a leading `$` is expanded; a `$` anywhere else stays literal.
  if (!pattern.starts_with('$')) return pattern;
  const auto end = pattern.find('/');
  const std::string_view name =
      std::string_view(pattern).substr(1, end == std::string::npos ? std::string::npos : end - 1);
  auto it = directories.find(name);
  if (it == directories.end())
    return std::unexpected("unknown base directory variable `$" + std::string(name) + "`");
  // With HOME=/home/u, "$HOME/docs" becomes "/home/u/docs"; the name must match a table key
  // exactly.
  return it->second + (end == std::string::npos ? std::string() : pattern.substr(end));
}

std::expected<ProgramRule, std::string> convert_rule(const nlohmann::json& entry) {
  auto it = entry.find("app");
  // A missing or null `app` gives a default-constructed ProgramRule.
  if (it == entry.end() || it->is_null()) return ProgramRule{};
  if (it->is_boolean())
    return ProgramRule{it->get<bool>() ? ProgramRule::Kind::Any : ProgramRule::Kind::Never, {}};
  if (it->is_string()) return ProgramRule{ProgramRule::Kind::Named, it->get<std::string>()};
  return std::unexpected(std::string("opener scope `app` must be a boolean or a program name"));
}

template <class Entry, class Field>
bool any_matches(const std::vector<OpenerScopeEntry>& entries, Field field, std::string_view target,
                 const std::optional<std::string>& with) {
  for (const OpenerScopeEntry& entry : entries) {
    const Entry* typed = std::get_if<Entry>(&entry);
    // An entry counts only if it is of the requested kind, its glob matches and its program rule
    // admits `with`; so a deny entry for one program does not block other programs.
    if (typed != nullptr && (typed->*field).matches(target) && typed->app.admits(with)) return true;
  }
  return false;
}

}  // namespace

bool ProgramRule::admits(const std::optional<std::string>& with) const {
  switch (kind) {
    case Kind::NoProgram:
      // NoProgram admits only calls without a program, which includes an "inAppBrowser" choice
      // already turned into none.
      return !with.has_value();
    case Kind::Any:
      return true;
    case Kind::Never:
      return false;
    case Kind::Named:
      return with.has_value() && *with == name;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

BaseDirectories base_directories(std::string_view app_identifier) {
  const std::string home = environment("HOME");
  const auto xdg = [&](const char* variable, const char* fallback) {
    std::string value = environment(variable);
    // A relative or empty XDG value is ignored; for example, with XDG_CACHE_HOME unset and
    // HOME=/home/u, the cache directory is /home/u/.cache.
    return value.starts_with('/') ? value : home + fallback;
  };
  const std::string config = xdg("XDG_CONFIG_HOME", "/.config");
  const std::string data = xdg("XDG_DATA_HOME", "/.local/share");
  const std::string cache = xdg("XDG_CACHE_HOME", "/.cache");
  const std::string app(app_identifier);
  std::string temp = environment("TMPDIR");
  // TMPDIR is used only when it is absolute; otherwise the directory is /tmp.
  if (!temp.starts_with('/')) temp = "/tmp";
  // LOCALDATA equals DATA and APPLOCALDATA equals APPDATA here; APPLOG sits under the
  // application's data folder.
  return {
      {"HOME", home},
      {"TEMP", temp},
      {"CONFIG", config},
      {"DATA", data},
      {"LOCALDATA", data},
      {"CACHE", cache},
      {"APPCONFIG", config + "/" + app},
      {"APPDATA", data + "/" + app},
      {"APPLOCALDATA", data + "/" + app},
      {"APPCACHE", cache + "/" + app},
      {"APPLOG", data + "/" + app + "/logs"},
  };
}

std::expected<OpenerScopeEntry, std::string> convert_opener_scope_entry(
    const access::ScopeValue& value, const BaseDirectories& directories) {
  if (!value.is_object())
    return std::unexpected(std::string("opener scope entry must be an object"));
  auto rule = convert_rule(value);
  if (!rule) return std::unexpected(std::move(rule.error()));

  // An entry with a `url` string is a URL rule even if it also has `path`; a `url` that is not a
  // string is passed over and `path` is tried.
  if (auto url = value.find("url"); url != value.end() && url->is_string()) {
    auto glob = access::Glob::compile(url->get<std::string>());
    if (!glob)
      return std::unexpected("invalid opener scope glob `" + url->get<std::string>() + "`");
    return UrlScopeEntry{std::move(*glob), std::move(*rule)};
  }
  if (auto path = value.find("path"); path != value.end() && path->is_string()) {
    auto expanded = expand_variable(path->get<std::string>(), directories);
    if (!expanded) return std::unexpected(std::move(expanded.error()));
    // The pattern is normalised the same way as targets, so "$HOME/a/../b" compiles as the home
    // path followed by "/b".
    auto glob = access::Glob::compile(normalize_path(*expanded));
    if (!glob) return std::unexpected("invalid opener scope glob `" + *expanded + "`");
    return PathScopeEntry{std::move(*glob), std::move(*rule)};
  }
  return std::unexpected(std::string("opener scope entry needs a `url` or a `path` string"));
}

std::string normalize_path(std::string_view path) {
  std::error_code error;
  // Relative paths are made absolute against the current directory; if that fails, the path is
  // used as given.
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
  if (error) absolute = std::filesystem::path(path);
  // lexically_normal folds "." and ".." without touching the file system, so symbolic links are
  // not resolved; for example, "/home/u/../x" becomes "/home/x".
  std::string text = absolute.lexically_normal().string();
  // A trailing slash is dropped except on the root, so "/a/b/" and "/a/b" match the same rules.
  if (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

bool url_allowed(const OpenerScope& scope, std::string_view url,
                 const std::optional<std::string>& with) {
  // Deny is checked first, and a matching deny entry wins over every allow entry; with no matching
  // allow entry the answer is false, so an empty scope refuses everything.
  if (any_matches<UrlScopeEntry>(scope.deny, &UrlScopeEntry::url, url, with)) return false;
  return any_matches<UrlScopeEntry>(scope.allow, &UrlScopeEntry::url, url, with);
}

bool path_allowed(const OpenerScope& scope, std::string_view path,
                  const std::optional<std::string>& with) {
  if (any_matches<PathScopeEntry>(scope.deny, &PathScopeEntry::path, path, with)) return false;
  return any_matches<PathScopeEntry>(scope.allow, &PathScopeEntry::path, path, with);
}

}  // namespace pivlo::services
