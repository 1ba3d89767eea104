/*
 * Turns the embedded grant groups (JSON) into AccessTables. For each group, its window and webview
 * label patterns become Globs, and its origins become a local rule plus remote URL patterns with
 * the production host filled in. Its permission names are expanded through the catalogue,
 * following default sets recursively, into concrete permission definitions. Each reached
 * permission adds one CommandGrant per origin under "plugin:<name>|<command>" in the allow or deny
 * table. Its scopes go either to the plugin's global scope list or to a numbered command scope
 * that those grants point at. The first malformed input stops the whole resolution with an error
 * string.
 */
#include "access/grant_resolution.h"

#include <set>

namespace pivlo::embedded {
extern const std::string_view capabilities_json;
}

namespace pivlo::access {

namespace {

// Replaced in every remote pattern text by the production address's host before the text is
// compiled.
constexpr std::string_view kProductionHostPlaceholder = "{production_host}";

// One entry of the "groups" array; all five fields are required, since a missing one makes `at`
// throw inside parse_groups.
struct GrantGroup {
  bool local = false;
  std::vector<std::string> remote;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;
};

// Both pointers point into the catalogue passed to resolve_grant_tables, so they are valid only
// while it lives, which covers the whole resolution.
struct ReachedPermission {
  const PluginPermissions* key;
  const PermissionDef* permission;
};

// "core:window:allow-title" -> ("core:window", "allow-title"); a bare name
// belongs to `own_key`.
std::pair<std::string_view, std::string_view> split_permission(std::string_view name,
                                                               std::string_view own_key) {
  // The last colon splits, so a key that itself contains colons stays whole; at the top level
  // `own_key` is empty, so a bare name there is looked up under the empty key.
  const auto colon = name.rfind(':');
  if (colon == std::string_view::npos) return {own_key, name};
  return {name.substr(0, colon), name.substr(colon + 1)};
}

// One Expander per group, so `seen_` deduplicates within a group only; two groups naming the same
// permission each reach it.
class Expander {
 public:
  explicit Expander(const PermissionCatalogue& catalogue) : catalogue_(catalogue) {}

  // Appends the permissions `name` stands for, sets expanded recursively.
  std::expected<void, std::string> expand(std::string_view name, std::string_view own_key,
                                          std::vector<ReachedPermission>& out) {
    // Inside a default set, `own_key` is the set's own key, so its bare member names resolve
    // within that key.
    const auto [key_name, identifier] = split_permission(name, own_key);
    const PluginPermissions* key = catalogue_.find_key(key_name);
    if (!key) return std::unexpected("unknown permission key in " + std::string(name));
    // Normalised name: a default-set member "allow-x" and an explicit "core:window:allow-x" end up
    // as the same entry in `seen_`.
    const std::string full = std::string(key_name) + ":" + std::string(identifier);
    // Recorded before a default set is expanded, so a set reached again through its own members
    // returns at once instead of recursing forever.
    if (!seen_.insert(full).second) return {};  // reached already: no duplicate grants
    // The default set is checked before the key's permissions, so a permission whose identifier
    // equals the set's would never be found by name.
    if (identifier == key->default_set.identifier) {
      for (const std::string& member : key->default_set.members) {
        // The first error is passed up unchanged; permissions already appended stay in `out`, but
        // the caller then discards everything.
        if (auto r = expand(member, key->key, out); !r) return r;
      }
      return {};
    }
    const PermissionDef* permission = key->find_permission(identifier);
    if (!permission) return std::unexpected("unknown permission " + full);
    // `out` ends up in depth-first order of first reach, and that order decides the order of
    // grants and scope ids.
    out.push_back({key, permission});
    return {};
  }

 private:
  const PermissionCatalogue& catalogue_;
  std::set<std::string> seen_;  // also stops a set that contains itself
};

// The first invalid pattern ends the group with an error naming that pattern text.
std::expected<std::vector<Glob>, std::string> compile_globs(const std::vector<std::string>& texts) {
  std::vector<Glob> globs;
  for (const std::string& text : texts) {
    auto glob = Glob::compile(text);
    if (!glob) return std::unexpected("invalid label pattern " + text);
    globs.push_back(std::move(*glob));
  }
  return globs;
}

// `at` throws for a missing field and `get` throws for a wrong type; both are std::exception,
// caught below and returned with an "application grants: " prefix.
std::expected<std::vector<GrantGroup>, std::string> parse_groups(std::string_view json_text) {
  try {
    const auto doc = nlohmann::json::parse(json_text);
    std::vector<GrantGroup> groups;
    for (const auto& entry : doc.at("groups")) {
      GrantGroup group;
      group.local = entry.at("local").get<bool>();
      group.remote = entry.at("remote").get<std::vector<std::string>>();
      group.windows = entry.at("windows").get<std::vector<std::string>>();
      group.webviews = entry.at("webviews").get<std::vector<std::string>>();
      group.permissions = entry.at("permissions").get<std::vector<std::string>>();
      groups.push_back(std::move(group));
    }
    return groups;
  } catch (const std::exception& e) {
    return std::unexpected(std::string("application grants: ") + e.what());
  }
}

std::string with_production_host(std::string text, std::string_view host) {
  for (auto at = text.find(kProductionHostPlaceholder); at != std::string::npos;
       at = text.find(kProductionHostPlaceholder, at + host.size())) {
    text.replace(at, kProductionHostPlaceholder.size(), host);
  }
  return text;
}

// Appends rather than replaces, so several permissions of one plugin, or one scope id, accumulate
// their entries in reach order.
void append_scopes(ScopeLists& lists, const PermissionDef& permission) {
  if (permission.scope_allow)
    lists.allow.insert(lists.allow.end(), permission.scope_allow->begin(),
                       permission.scope_allow->end());
  if (permission.scope_deny)
    lists.deny.insert(lists.deny.end(), permission.scope_deny->begin(),
                      permission.scope_deny->end());
}

}  // namespace

std::expected<url::UrlPattern, std::string> compile_remote_pattern(std::string_view text) {
  std::string error;
  // The dictionary the text stands for, with absent components still absent, so that the
  // wildcards go exactly where a component is absent or empty.
  auto init = url::parse_constructor_string(text, &error);
  // The parser's own message is appended, so the error names both the text and the reason.
  if (!init) return std::unexpected("invalid remote pattern " + std::string(text) + ": " + error);
  // As the constructor would: a pattern without a scheme needs a base URL, and there is none.
  if (!init->protocol)
    return std::unexpected("invalid remote pattern " + std::string(text) +
                           ": a relative pattern needs a base URL");
  // An absent search and an explicitly empty one (a trailing "?") are both widened to any search.
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  // Created from the completed dictionary with default options and no base URL.
  auto compiled = url::UrlPattern::create(*init, {}, &error);
  if (!compiled)
    return std::unexpected("invalid remote pattern " + std::string(text) + ": " + error);
  return std::move(*compiled);
}

std::expected<AccessTables, std::string> resolve_grant_tables(const PermissionCatalogue& catalogue,
                                                              std::string_view capabilities_json,
                                                              const url::Url& production_address) {
  auto groups = parse_groups(capabilities_json);
  if (!groups) return std::unexpected(groups.error());
  // Checked after parsing, so malformed grant JSON is reported before a hostless address.
  if (!production_address.host) return std::unexpected("the production address has no host");

  AccessTables tables;
  // Shared across all groups, so every command scope id in `command_scopes` is unique for the
  // whole table set.
  std::uint64_t next_scope_id = 0;
  for (const GrantGroup& group : *groups) {
    auto windows = compile_globs(group.windows);
    if (!windows) return std::unexpected(windows.error());
    auto webviews = compile_globs(group.webviews);
    if (!webviews) return std::unexpected(webviews.error());

    // The group's origins in grant order: local first, then each remote pattern.
    std::vector<OriginRule> origins;
    // The local origin is listed before the remote ones, so each command's grant list keeps this
    // order too.
    if (group.local) origins.emplace_back(LocalOrigin{});
    for (const std::string& authored : group.remote) {
      // The substituted text, not the authored one, is both compiled and kept as the rule's source
      // text.
      std::string source = with_production_host(authored, *production_address.host);
      auto pattern = compile_remote_pattern(source);
      if (!pattern) return std::unexpected(pattern.error());
      origins.emplace_back(RemoteOrigin{std::move(*pattern), std::move(source)});
    }

    // Skipping here also skips expansion, so an unknown permission name in such a group is never
    // reported.
    if (origins.empty()) continue;  // a group that admits no page grants nothing

    std::vector<ReachedPermission> reached;
    Expander expander(catalogue);
    for (const std::string& name : group.permissions) {
      if (auto r = expander.expand(name, "", reached); !r) return std::unexpected(r.error());
    }

    for (const ReachedPermission& p : reached) {
      // Only a "core:" prefix is stripped, so "core:window" grants go under "plugin:window|…".
      const std::string plugin = plugin_name_of_key(p.key->key);
      // An engaged but empty scope list still counts as scoped here.
      const bool scoped = p.permission->scope_allow || p.permission->scope_deny;
      std::optional<std::uint64_t> scope_id;
      // Such a permission has no commands, so the add loops below run zero times: it contributes
      // scope entries only, and no grant.
      if (scoped && p.permission->allowed_commands.empty() &&
          p.permission->denied_commands.empty()) {
        // A scope without commands applies to the whole plugin.
        append_scopes(tables.global_scopes[plugin], *p.permission);
      } else if (scoped) {
        // One id per scoped permission with commands; every allow and deny grant from that
        // permission carries it.
        scope_id = next_scope_id++;
        append_scopes(tables.command_scopes[*scope_id], *p.permission);
      }
      // For example, plugin "window" and command "set_title" give the key
      // "plugin:window|set_title". Grants from several groups append to the same list, and each
      // grant copies the group's Glob vectors.
      const auto add = [&](GrantTable& table, const std::string& command) {
        auto& grants = table["plugin:" + plugin + "|" + command];
        for (const OriginRule& origin : origins)
          grants.push_back(CommandGrant{origin, *windows, *webviews, scope_id});
      };
      // A permission may both allow and deny commands; its deny entries go to the separate
      // `denies` table.
      for (const std::string& command : p.permission->allowed_commands) add(tables.grants, command);
      for (const std::string& command : p.permission->denied_commands) add(tables.denies, command);
    }
  }
  return tables;
}

// The catalogue is parsed anew on every call; either parse error is returned as it is.
std::expected<AccessTables, std::string> resolve_grant_tables(const url::Url& production_address) {
  auto catalogue = load_permission_catalogue();
  if (!catalogue) return std::unexpected(catalogue.error());
  return resolve_grant_tables(*catalogue, embedded::capabilities_json, production_address);
}

}  // namespace pivlo::access
