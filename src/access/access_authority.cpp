/*
 * Implements the access authority: how a call's origin is classified, how grants are resolved, the
 * bridge's decision, and cached scope conversion. `decide` classifies with `is_local`, splits
 * plugin identifiers and calls `resolve`. `resolve` checks the deny table first, then the index
 * that `index_grants` builds at construction. Resolution hands out the prebuilt shared lists where
 * it can, so most calls allocate nothing for their grants. `converted_scope` finds scope lists by
 * id or plugin name and caches each converted result per key and target type.
 */
#include "access/access_authority.h"

#include <algorithm>
#include <cstring>

#include "access/command_identifier.h"

namespace pivlo::access {

namespace {

// The host when it is a domain: IP addresses and absent hosts have none.
std::optional<std::string_view> domain_of(const url::Url& u) {
  // An absent or empty host has no domain, so IP hosts and hostless URLs compare equal to each
  // other as nullopt.
  if (!u.host || u.host->empty()) return std::nullopt;
  const std::string& host = *u.host;
  // Bracketed hosts are IPv6 literals.
  if (host.front() == '[') return std::nullopt;  // IPv6
  // Special URLs keep IPv4 hosts in dotted decimal form; a domain never ends in a digit label.
  if (u.is_special() && std::all_of(host.begin(), host.end(),
                                    [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
    return std::nullopt;
  return std::string_view(host);
}

bool any_matches(const std::vector<Glob>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const Glob& g) { return g.matches(label); });
}

// A remote rule needs a remote URL that its pattern accepts; a local rule matches only local
// calls, which pass a null URL.
bool origin_matches(const OriginRule& rule, const url::Url* remote_url) {
  if (const auto* remote = std::get_if<RemoteOrigin>(&rule))
    return remote_url && remote->pattern.test(*remote_url);
  return remote_url == nullptr;
}

const url::Url* remote_url_of(const CallOrigin& origin) {
  const auto* remote = std::get_if<RemoteCall>(&origin);
  return remote ? &remote->url : nullptr;
}

}  // namespace

// The reserve of 27 is "Command " (8 bytes) plus " not allowed by ACL" (19 bytes), so appending
// never reallocates.
std::string not_allowed_message(std::string_view identifier) {
  std::string message;
  message.reserve(identifier.size() + 27);
  message.append("Command ").append(identifier).append(" not allowed by ACL");
  return message;
}

// A single empty path segment gives the root path "/".
url::Url AccessAuthority::shell_content_address() {
  url::Url address;
  address.scheme = kShellContentScheme;
  address.host = kShellContentHost;
  address.path_segments = {""};
  return address;
}

// `tables_` is declared before `index_`, so `index_grants` reads the moved-in tables, and the
// index's string_view keys stay valid as long as the authority lives.
AccessAuthority::AccessAuthority(AccessTables tables, std::optional<url::Url> frontend_address,
                                 url::Url shell_content_address,
                                 const CustomSchemeRegistry& schemes)
    : tables_(std::move(tables)),
      index_(index_grants(tables_.grants)),
      frontend_address_(std::move(frontend_address)),
      shell_content_address_(std::move(shell_content_address)),
      schemes_(schemes),
      app_commands_have_permissions_(tables_.app_commands_have_permissions) {}

// Step 1 compares scheme and domain only, so any port on the shell's host counts as local.
bool AccessAuthority::is_local(const url::Url& call_url) const {
  // 1. The shell's own content.
  if (call_url.scheme == shell_content_address_.scheme &&
      domain_of(call_url) == domain_of(shell_content_address_))
    return true;
  // 2. The frontend's origin, whatever the path, query and fragment.
  const url::Url& frontend = frontend_address_ ? *frontend_address_ : shell_content_address_;
  // With no frontend address, this compares against the shell content address, including host and
  // port.
  if (call_url.scheme == frontend.scheme && call_url.host == frontend.host &&
      call_url.port == frontend.port)
    return true;
  // 3. A scheme the web views serve themselves.
  return schemes_.contains(call_url.scheme);
}

CallOrigin AccessAuthority::classify_call_origin(const url::Url& call_url) const {
  if (is_local(call_url)) return LocalCall{};
  return RemoteCall{call_url};
}

// Single-grant lists are built only for entries with several grants; for a one-grant entry, `all`
// already is that list.
AccessAuthority::Index AccessAuthority::index_grants(const GrantTable& grants) {
  std::vector<std::pair<std::string_view, Entry>> index;
  index.reserve(grants.size());
  for (const auto& [command, list] : grants) {
    Entry entry{std::make_shared<const AdmittedGrants::List>(list), {}};
    if (list.size() > 1) {
      for (const CommandGrant& grant : list)
        entry.each.push_back(std::make_shared<const AdmittedGrants::List>(1, grant));
    }
    index.emplace_back(std::string_view(command), std::move(entry));
  }
  return Index(std::move(index));
}

std::optional<AdmittedGrants> AccessAuthority::resolve(std::string_view command,
                                                       std::string_view window_label,
                                                       std::string_view webview_label,
                                                       const url::Url* remote_url) const {
  // Any deny whose origin rule matches refuses the call, whatever the window and webview labels
  // are.
  if (!tables_.denies.empty()) {
    if (const auto denied = tables_.denies.find(command); denied != tables_.denies.end()) {
      for (const CommandGrant& deny : denied->second)
        if (origin_matches(deny.origin, remote_url)) return std::nullopt;
    }
  }
  const Entry* found = index_.find(command);
  if (found == nullptr) return std::nullopt;
  const Entry& entry = *found;
  const AdmittedGrants::List& list = *entry.all;
  // A grant admits the call when its origin matches and either the webview label or the window
  // label matches one of its globs.
  const auto admits = [&](const CommandGrant& grant) {
    return origin_matches(grant.origin, remote_url) &&
           (any_matches(grant.webview_patterns, webview_label) ||
            any_matches(grant.window_patterns, window_label));
  };
  // Counts the admitting grants and remembers the last one, so the common cases reuse shared
  // lists. For example, with 3 grants where only grant 1 admits, selected is 1 and `each[1]` is
  // returned. If grants 0 and 2 admit, a new list is built. With 2 grants, the count is always 0,
  // 1 or 2, so the fallback is never reached.
  std::size_t selected = 0;
  std::size_t last = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!admits(list[i])) continue;
    ++selected;
    last = i;
  }
  if (selected == 0) return std::nullopt;
  if (selected == list.size()) return AdmittedGrants(entry.all);
  // Here `each` is populated: a list of one grant with one admitted would have returned on the
  // previous line.
  if (selected == 1) return AdmittedGrants(entry.each[last]);
  // Some but not all of three or more grants: not in this application's table.
  auto some = std::make_shared<AdmittedGrants::List>();
  for (const CommandGrant& grant : list)
    if (admits(grant)) some->push_back(grant);
  return AdmittedGrants(std::move(some));
}

std::optional<std::vector<CommandGrant>> AccessAuthority::resolve_grants(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const CallOrigin& origin) const {
  auto admitted = resolve(command, window_label, webview_label, remote_url_of(origin));
  if (!admitted) return std::nullopt;
  return std::vector<CommandGrant>(admitted->begin(), admitted->end());
}

AccessDecision AccessAuthority::decide(std::string_view command, std::string_view window_label,
                                       std::string_view webview_label,
                                       const url::Url& call_url) const {
  const bool local = is_local(call_url);
  const std::optional<PluginCommand> plugin = split_plugin_command(command);
  // The channel-data fetch and, from local pages, application commands
  // without a vocabulary of their own pass whatever the tables say.
  if (command == kChannelFetchCommand) {
    // The fetch identifier starts with "plugin:", so `plugin` holds a value here. The fetch is
    // admitted even when nothing resolves, with empty grants.
    auto grants = resolve(command, window_label, webview_label, local ? nullptr : &call_url);
    return Admitted{std::string(plugin->plugin), std::string(plugin->command),
                    grants ? std::move(*grants) : AdmittedGrants{}};
  }
  // Local application commands skip resolution when they have no vocabulary of their own.
  if (!plugin && local && !app_commands_have_permissions_)
    return Admitted{std::nullopt, std::string(command), {}};

  auto grants = resolve(command, window_label, webview_label, local ? nullptr : &call_url);
  if (!grants) return Refused{not_allowed_message(command)};
  if (!plugin) return Admitted{std::nullopt, std::string(command), std::move(*grants)};
  return Admitted{std::string(plugin->plugin), std::string(plugin->command), std::move(*grants)};
}

std::expected<AccessAuthority::ErasedEntries, std::string> AccessAuthority::converted_scope(
    std::variant<std::uint64_t, std::string> which, std::type_index type,
    const ErasedConvert& convert) const {
  CacheKey key{std::move(which), type};
  {
    // A cache hit returns early. A missing scope or a failed conversion is never cached, so it is
    // looked up or converted again on the next call.
    auto cache = scope_cache_.lock();
    if (const auto hit = cache->find(key); hit != cache->end()) return hit->second;
  }
  // Conversion runs outside the cache's lock.
  const ScopeLists* raw = nullptr;
  if (const auto* id = std::get_if<std::uint64_t>(&key.first)) {
    const auto it = tables_.command_scopes.find(*id);
    if (it != tables_.command_scopes.end()) raw = &it->second;
  } else {
    const auto it = tables_.global_scopes.find(std::get<std::string>(key.first));
    if (it != tables_.global_scopes.end()) raw = &it->second;
  }
  // A null entry means no such scope; `append` skips it.
  if (raw == nullptr) return ErasedEntries{};
  auto converted = convert(*raw);
  if (!converted) return std::unexpected(std::move(converted.error()));
  // A concurrent first use may have converted it too; the first one stays.
  auto cache = scope_cache_.lock();
  // `emplace` leaves an existing entry in place and returns it, so racing threads all return the
  // same converted value.
  return cache->emplace(std::move(key), std::move(*converted)).first->second;
}

ScopeEntries<ScopeValue> AccessAuthority::command_scope_entries(
    const std::vector<CommandGrant>& grants) const {
  // The identity conversion cannot fail, so dereferencing the result is sound.
  auto identity = [](const ScopeValue& v) -> std::expected<ScopeValue, std::string> { return v; };
  return *command_scope_entries<ScopeValue>(grants, identity);
}

ScopeEntries<ScopeValue> AccessAuthority::global_scope_entries(std::string_view plugin) const {
  auto identity = [](const ScopeValue& v) -> std::expected<ScopeValue, std::string> { return v; };
  return *global_scope_entries<ScopeValue>(plugin, identity);
}

}  // namespace pivlo::access
