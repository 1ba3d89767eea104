// The access check for page calls: classifies a call's origin, finds the
// grants that admit it and decides what the bridge does with it. Created once
// at start-up; every method is safe from any thread. The tables are set in the
// constructor and never written again, so calls read them without a lock; only
// the scope cache, which gains entries, has one.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "access/access_decision.h"
#include "access/access_tables.h"
#include "access/call_origin.h"
#include "access/custom_scheme_registry.h"
#include "access/identifier_index.h"
#include "access/shell_content.h"
#include "base/guarded.h"
#include "url/url.h"

namespace pivlo::access {

// Scope entries converted to a command's own scope type.
template <class T>
struct ScopeEntries {
  std::vector<T> allow;
  std::vector<T> deny;
};

class AccessAuthority {
 public:
  // The address from which the shell would serve built-in pages: shell://localhost/.
  static url::Url shell_content_address();

  // `schemes` must outlive the authority.
  AccessAuthority(AccessTables tables, std::optional<url::Url> frontend_address,
                  url::Url shell_content_address, const CustomSchemeRegistry& schemes);

  CallOrigin classify_call_origin(const url::Url& call_url) const;

  // The grants that admit the call, copied out; nothing when it is refused.
  std::optional<std::vector<CommandGrant>> resolve_grants(std::string_view command,
                                                          std::string_view window_label,
                                                          std::string_view webview_label,
                                                          const CallOrigin& origin) const;

  // Classification, resolution and the bridge's rules in one step.
  AccessDecision decide(std::string_view command, std::string_view window_label,
                        std::string_view webview_label, const url::Url& call_url) const;

  // Scopes of the admitted grants, in grant order, converted by `convert`
  // (a callable ScopeValue -> std::expected<T, std::string>) once per scope
  // and type; a failed conversion fails the call with its text.
  template <class T, class Convert>
  std::expected<ScopeEntries<T>, std::string> command_scope_entries(
      const std::vector<CommandGrant>& grants, Convert convert) const;
  template <class T, class Convert>
  std::expected<ScopeEntries<T>, std::string> global_scope_entries(std::string_view plugin,
                                                                   Convert convert) const;
  // The raw entries, for commands whose scope type is the JSON value itself.
  ScopeEntries<ScopeValue> command_scope_entries(const std::vector<CommandGrant>& grants) const;
  ScopeEntries<ScopeValue> global_scope_entries(std::string_view plugin) const;

 private:
  using ErasedEntries = std::shared_ptr<const void>;  // a ScopeEntries<T>
  using ErasedConvert = std::function<std::expected<ErasedEntries, std::string>(const ScopeLists&)>;
  // Key of one converted scope: scope id or plugin name, and the target type.
  using CacheKey = std::pair<std::variant<std::uint64_t, std::string>, std::type_index>;

  template <class T, class Convert>
  static ErasedConvert erase(Convert& convert);
  template <class T>
  static void append(ScopeEntries<T>& out, const ErasedEntries& entries);

  // nullptr when there is no such scope.
  std::expected<ErasedEntries, std::string> converted_scope(
      std::variant<std::uint64_t, std::string> which, std::type_index type,
      const ErasedConvert& convert) const;

  // One grant-table entry, ready to hand out: the whole list and, when it has
  // more than one grant, each grant alone (the admitted grants are nearly
  // always one of these).
  struct Entry {
    std::shared_ptr<const AdmittedGrants::List> all;
    std::vector<std::shared_ptr<const AdmittedGrants::List>> each;
  };
  using Index = IdentifierIndex<Entry>;
  static Index index_grants(const GrantTable& grants);

  bool is_local(const url::Url& call_url) const;
  std::optional<AdmittedGrants> resolve(std::string_view command, std::string_view window_label,
                                        std::string_view webview_label,
                                        const url::Url* remote_url) const;

  const AccessTables tables_;
  const Index index_;  // keys view the grant table's identifiers
  mutable Guarded<std::map<CacheKey, ErasedEntries>> scope_cache_;
  const std::optional<url::Url> frontend_address_;
  const url::Url shell_content_address_;
  const CustomSchemeRegistry& schemes_;
  const bool app_commands_have_permissions_;
};

template <class T, class Convert>
AccessAuthority::ErasedConvert AccessAuthority::erase(Convert& convert) {
  return [&convert](const ScopeLists& lists) -> std::expected<ErasedEntries, std::string> {
    auto entries = std::make_shared<ScopeEntries<T>>();
    for (const ScopeValue& value : lists.allow) {
      std::expected<T, std::string> converted = convert(value);
      if (!converted) return std::unexpected(std::move(converted.error()));
      entries->allow.push_back(std::move(*converted));
    }
    for (const ScopeValue& value : lists.deny) {
      std::expected<T, std::string> converted = convert(value);
      if (!converted) return std::unexpected(std::move(converted.error()));
      entries->deny.push_back(std::move(*converted));
    }
    return ErasedEntries(std::move(entries));
  };
}

template <class T>
void AccessAuthority::append(ScopeEntries<T>& out, const ErasedEntries& entries) {
  if (!entries) return;
  const auto& typed = *static_cast<const ScopeEntries<T>*>(entries.get());
  out.allow.insert(out.allow.end(), typed.allow.begin(), typed.allow.end());
  out.deny.insert(out.deny.end(), typed.deny.begin(), typed.deny.end());
}

template <class T, class Convert>
std::expected<ScopeEntries<T>, std::string> AccessAuthority::command_scope_entries(
    const std::vector<CommandGrant>& grants, Convert convert) const {
  ScopeEntries<T> out;
  const ErasedConvert erased = erase<T>(convert);
  for (const CommandGrant& grant : grants) {
    if (!grant.scope_id) continue;
    auto entries = converted_scope(*grant.scope_id, typeid(T), erased);
    if (!entries) return std::unexpected(std::move(entries.error()));
    append(out, *entries);
  }
  return out;
}

template <class T, class Convert>
std::expected<ScopeEntries<T>, std::string> AccessAuthority::global_scope_entries(
    std::string_view plugin, Convert convert) const {
  ScopeEntries<T> out;
  auto entries = converted_scope(std::string(plugin), typeid(T), erase<T>(convert));
  if (!entries) return std::unexpected(std::move(entries.error()));
  append(out, *entries);
  return out;
}

}  // namespace pivlo::access
