/*
 * Builds the "opener" plugin around one shared, immutable context that holds the Opener, the
 * access authority and the application identifier. open_url and open_path each read their
 * arguments and gather the scope from the invocation's grants plus the plugin's global scope. They
 * then check deny before allow, and call the Opener only if the target is allowed.
 * reveal_item_in_dir reads its paths and calls the Opener with no scope check. Every command
 * answers the page through the invocation's responder, with null or with an error text.
 */
#include "services/opener/opener_plugin.h"

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "access/access_authority.h"
#include "access/command_grant.h"
#include "command/invocation.h"
#include "services/opener/opener.h"
#include "services/opener/opener_scope.h"

namespace pivlo::embedded {
extern const std::string_view opener_js;
}

namespace pivlo::services {
namespace {

// What every command of the plugin works with.
struct OpenerContext {
  std::shared_ptr<Opener> opener;
  // Points at the authority given to make_opener_plugin, which must outlive the commands.
  const access::AccessAuthority* access = nullptr;
  std::string identifier;
};

// The scope of the admitted grants plus the plugin's global scope.
std::expected<OpenerScope, std::string> gather_scope(const OpenerContext& context,
                                                     const command::Invocation& invocation) {
  // Directories are computed from the environment on each call, so a changed HOME or XDG variable
  // takes effect on the next command.
  const BaseDirectories directories = base_directories(context.identifier);
  auto convert = [&directories](const access::ScopeValue& value) {
    return convert_opener_scope_entry(value, directories);
  };
  const access::AccessAuthority& authority = *context.access;
  // An invocation without grants is checked against an empty grant list, which leaves only the
  // global scope.
  static const std::vector<access::CommandGrant> no_grants;
  auto own = authority.command_scope_entries<OpenerScopeEntry>(
      invocation.grants ? *invocation.grants : no_grants, convert);
  if (!own) return std::unexpected(std::move(own.error()));
  auto global = authority.global_scope_entries<OpenerScopeEntry>("opener", convert);
  if (!global) return std::unexpected(std::move(global.error()));
  // Grant entries come first, then global ones; order does not affect the result, because any
  // matching deny entry refuses whatever its position.
  OpenerScope scope{std::move(own->allow), std::move(own->deny)};
  scope.allow.insert(scope.allow.end(), global->allow.begin(), global->allow.end());
  scope.deny.insert(scope.deny.end(), global->deny.begin(), global->deny.end());
  return scope;
}

// `with`, with "inAppBrowser" read as no program.
std::expected<std::optional<std::string>, std::string> program_arg(
    const command::Invocation& invocation) {
  auto with = invocation.optional_arg<std::string>("with");
  // An explicit "inAppBrowser" becomes no program here, so scope rules see it exactly like an
  // absent `with`; any other result of optional_arg, including its error, is passed on unchanged.
  if (with && *with == kInAppBrowser) return std::optional<std::string>{};
  return with;
}

std::string refusal(std::string_view what, std::string_view target,
                    const std::optional<std::string>& with) {
  std::string text = "Not allowed to open " + std::string(what) + " " + std::string(target);
  if (with) text += " with " + *with;
  return text;
}

void answer(const command::Invocation& invocation, const std::expected<void, std::string>& result) {
  if (result)
    invocation.responder.resolve_null();
  else
    invocation.responder.reject(result.error());
}

void open_url(const OpenerContext& context, const command::Invocation& invocation) {
  auto url = invocation.arg<std::string>("url");
  if (!url) return invocation.responder.reject(url.error());
  auto with = program_arg(invocation);
  if (!with) return invocation.responder.reject(with.error());
  // A malformed scope entry, such as a bad glob or an unknown `$` variable, fails the command with
  // its conversion error instead of being skipped.
  auto scope = gather_scope(context, invocation);
  if (!scope) return invocation.responder.reject(scope.error());
  if (!url_allowed(*scope, *url, *with))
    return invocation.responder.reject(refusal("url", *url, *with));
  // The URL is checked and opened exactly as given; only paths are normalised.
  answer(invocation, context.opener->open_url(*url, *with));
}

void open_path(const OpenerContext& context, const command::Invocation& invocation) {
  auto path = invocation.arg<std::string>("path");
  if (!path) return invocation.responder.reject(path.error());
  auto with = program_arg(invocation);
  if (!with) return invocation.responder.reject(with.error());
  auto scope = gather_scope(context, invocation);
  if (!scope) return invocation.responder.reject(scope.error());
  // Matched and opened in one normal form, so "$HOME/../x" cannot pass for a home path.
  const std::string normal = normalize_path(*path);
  // The refusal quotes the path as the page sent it, not its normal form.
  if (!path_allowed(*scope, normal, *with))
    return invocation.responder.reject(refusal("path", *path, *with));
  answer(invocation, context.opener->open_path(normal, *with));
}

void reveal_item_in_dir(const OpenerContext& context, const command::Invocation& invocation) {
  auto paths = invocation.arg<std::vector<std::string>>("paths");
  if (!paths) return invocation.responder.reject(paths.error());
  // Unlike the open commands, no scope is consulted here; reveal_items itself requires every path
  // to exist.
  answer(invocation, context.opener->reveal_items(*paths));
}

}  // namespace

command::Plugin make_opener_plugin(std::shared_ptr<Opener> opener,
                                   const access::AccessAuthority& access, std::string identifier) {
  // One const context is shared by every command's closure, so no command can change it between
  // calls.
  auto context = std::make_shared<const OpenerContext>(
      OpenerContext{std::move(opener), &access, std::move(identifier)});
  using Command = void (*)(const OpenerContext&, const command::Invocation&);
  // bind turns a plain command function into the invocation handler the plugin table takes, and
  // each handler keeps its own share of the context.
  auto bind = [context](Command command) {
    return [context, command](command::Invocation invocation) { command(*context, invocation); };
  };
  command::Plugin plugin;
  plugin.name = "opener";
  plugin.page_scripts.emplace_back(embedded::opener_js);
  plugin.commands.emplace("open_url", bind(open_url));
  plugin.commands.emplace("open_path", bind(open_path));
  plugin.commands.emplace("reveal_item_in_dir", bind(reveal_item_in_dir));
  return plugin;
}

}  // namespace pivlo::services
