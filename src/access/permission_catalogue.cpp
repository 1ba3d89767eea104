/*
 * Builds the PermissionCatalogue from the embedded JSON "keys" array. Each entry gives a key, its
 * commands, its default set and optional extra permissions, and every command also gets a
 * generated allow-/deny- permission pair. Any exception thrown while parsing is caught and
 * returned as one error string. Lookups by key and by identifier are linear scans in vocabulary
 * order, and the count methods walk every permission of every key.
 */
#include "access/permission_catalogue.h"

#include <algorithm>

namespace pivlo::embedded {
extern const std::string_view permissions_json;
}

namespace pivlo::access {

namespace {

// Only underscores change: "set_title" with prefix "allow-" gives "allow-set-title"; case and
// other characters are kept.
std::string hyphenated(std::string_view prefix, std::string_view command) {
  std::string name(prefix);
  for (char c : command) name.push_back(c == '_' ? '-' : c);
  return name;
}

// A non-array value throws with `what` named; a non-string item makes nlohmann's `get` throw a
// type error.
std::vector<std::string> string_list(const nlohmann::json& value, const char* what) {
  if (!value.is_array()) throw std::runtime_error(std::string(what) + " is not a list");
  std::vector<std::string> out;
  for (const auto& item : value) out.push_back(item.get<std::string>());
  return out;
}

// Absent gives nullopt, while a present empty list gives an engaged empty vector; resolution
// treats the latter as scoped.
std::optional<std::vector<ScopeValue>> scope_list(const nlohmann::json& entry, const char* name) {
  const auto it = entry.find(name);
  if (it == entry.end()) return std::nullopt;
  if (!it->is_array()) throw std::runtime_error(std::string(name) + " is not a list");
  // Each JSON element is kept as it is, whatever its type.
  return std::vector<ScopeValue>(it->begin(), it->end());
}

PluginPermissions parse_key(const nlohmann::json& entry) {
  PluginPermissions key;
  key.key = entry.at("key").get<std::string>();
  key.commands = string_list(entry.at("commands"), "commands");
  key.default_set.identifier = "default";
  key.default_set.members = string_list(entry.at("default"), "default");
  // The pair of permissions every command has; nothing else is spelled out.
  for (const std::string& command : key.commands) {
    // Generated before the extras, so the duplicate check below also rejects an extra named like a
    // generated "allow-…" or "deny-…" permission.
    key.permissions.push_back(PermissionDef{allow_permission_name(command), {command}, {}, {}, {}});
    key.permissions.push_back(PermissionDef{deny_permission_name(command), {}, {command}, {}, {}});
  }
  // "extra" is optional; a permission in it may have commands, scopes or both.
  if (const auto extra = entry.find("extra"); extra != entry.end()) {
    for (const auto& item : *extra) {
      PermissionDef def;
      def.identifier = item.at("identifier").get<std::string>();
      if (item.contains("allow")) def.allowed_commands = string_list(item["allow"], "allow");
      if (item.contains("deny")) def.denied_commands = string_list(item["deny"], "deny");
      def.scope_allow = scope_list(item, "scope_allow");
      def.scope_deny = scope_list(item, "scope_deny");
      // Checked before the push, so a repeated identifier fails instead of being shadowed by the
      // first match of find_permission.
      if (key.find_permission(def.identifier))
        throw std::runtime_error("permission " + key.key + ":" + def.identifier + " defined twice");
      key.permissions.push_back(std::move(def));
    }
  }
  return key;
}

}  // namespace

std::string allow_permission_name(std::string_view command) {
  return hyphenated("allow-", command);
}
std::string deny_permission_name(std::string_view command) { return hyphenated("deny-", command); }

std::string plugin_name_of_key(std::string_view key) {
  constexpr std::string_view core = "core:";
  // Only "core:" is removed: "core:window" becomes "window", and "notification" stays
  // "notification".
  if (key.starts_with(core)) key.remove_prefix(core.size());
  return std::string(key);
}

// Returns the first match.
const PermissionDef* PluginPermissions::find_permission(std::string_view identifier) const {
  const auto it = std::find_if(permissions.begin(), permissions.end(),
                               [&](const PermissionDef& p) { return p.identifier == identifier; });
  return it == permissions.end() ? nullptr : &*it;
}

const PluginPermissions* PermissionCatalogue::find_key(std::string_view key) const {
  const auto it = std::find_if(keys.begin(), keys.end(),
                               [&](const PluginPermissions& k) { return k.key == key; });
  return it == keys.end() ? nullptr : &*it;
}

std::size_t PermissionCatalogue::permission_count() const {
  std::size_t n = 0;
  for (const auto& key : keys) n += key.permissions.size();
  return n;
}

std::size_t PermissionCatalogue::allowing_count() const {
  std::size_t n = 0;
  for (const auto& key : keys)
    for (const auto& p : key.permissions)
      if (!p.allowed_commands.empty() || p.scope_allow) ++n;
  return n;
}

std::size_t PermissionCatalogue::denying_count() const {
  std::size_t n = 0;
  for (const auto& key : keys)
    for (const auto& p : key.permissions)
      if (!p.denied_commands.empty()) ++n;
  return n;
}

std::expected<PermissionCatalogue, std::string> parse_permission_catalogue(
    std::string_view json_text) {
  try {
    const auto doc = nlohmann::json::parse(json_text);
    PermissionCatalogue catalogue;
    for (const auto& entry : doc.at("keys")) {
      PluginPermissions key = parse_key(entry);
      // Checked after parse_key, so a malformed entry is reported before its key is found to be a
      // duplicate.
      if (catalogue.find_key(key.key))
        return std::unexpected("permission key " + key.key + " defined twice");
      catalogue.keys.push_back(std::move(key));
    }
    return catalogue;
  } catch (const std::exception& e) {
    return std::unexpected(std::string("permission vocabulary: ") + e.what());
  }
}

std::expected<PermissionCatalogue, std::string> load_permission_catalogue() {
  return parse_permission_catalogue(embedded::permissions_json);
}

}  // namespace pivlo::access
