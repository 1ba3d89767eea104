#include "services/opener/opener_plugin.h"

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "access/access_authority.h"
#include "access/command_grant.h"
#include "services/opener/opener.h"
#include "services/opener/opener_scope.h"
#include "shell/app.h"

namespace pivlo::embedded {
extern const std::string_view opener_js;
}

namespace pivlo::services {
namespace {

// The scope of the admitted grants plus the plugin's global scope.
std::expected<OpenerScope, std::string> gather_scope(const shell::Invocation& invocation) {
  const BaseDirectories directories = base_directories(invocation.app->config().identifier);
  auto convert = [&directories](const access::ScopeValue& value) {
    return convert_opener_scope_entry(value, directories);
  };
  access::AccessAuthority& authority = invocation.app->access();
  static const std::vector<access::CommandGrant> no_grants;
  auto own = authority.command_scope_entries<OpenerScopeEntry>(
      invocation.grants ? *invocation.grants : no_grants, convert);
  if (!own) return std::unexpected(std::move(own.error()));
  auto global = authority.global_scope_entries<OpenerScopeEntry>("opener", convert);
  if (!global) return std::unexpected(std::move(global.error()));
  OpenerScope scope{std::move(own->allow), std::move(own->deny)};
  scope.allow.insert(scope.allow.end(), global->allow.begin(), global->allow.end());
  scope.deny.insert(scope.deny.end(), global->deny.begin(), global->deny.end());
  return scope;
}

// `with`, with "inAppBrowser" read as no program.
std::expected<std::optional<std::string>, std::string> program_arg(
    const shell::Invocation& invocation) {
  auto with = invocation.optional_arg<std::string>("with");
  if (with && *with == kInAppBrowser) return std::optional<std::string>{};
  return with;
}

std::string refusal(std::string_view what, std::string_view target,
                    const std::optional<std::string>& with) {
  std::string text = "Not allowed to open " + std::string(what) + " " + std::string(target);
  if (with) text += " with " + *with;
  return text;
}

void answer(const shell::Invocation& invocation, const std::expected<void, std::string>& result) {
  if (result)
    invocation.responder.resolve_null();
  else
    invocation.responder.reject(result.error());
}

void open_url(shell::Invocation invocation) {
  auto url = invocation.arg<std::string>("url");
  if (!url) return invocation.responder.reject(url.error());
  auto with = program_arg(invocation);
  if (!with) return invocation.responder.reject(with.error());
  auto scope = gather_scope(invocation);
  if (!scope) return invocation.responder.reject(scope.error());
  if (!url_allowed(*scope, *url, *with))
    return invocation.responder.reject(refusal("url", *url, *with));
  answer(invocation, invocation.app->require<Opener>().open_url(*url, *with));
}

void open_path(shell::Invocation invocation) {
  auto path = invocation.arg<std::string>("path");
  if (!path) return invocation.responder.reject(path.error());
  auto with = program_arg(invocation);
  if (!with) return invocation.responder.reject(with.error());
  auto scope = gather_scope(invocation);
  if (!scope) return invocation.responder.reject(scope.error());
  // Matched and opened in one normal form, so "$HOME/../x" cannot pass for a home path.
  const std::string normal = normalize_path(*path);
  if (!path_allowed(*scope, normal, *with))
    return invocation.responder.reject(refusal("path", *path, *with));
  answer(invocation, invocation.app->require<Opener>().open_path(normal, *with));
}

void reveal_item_in_dir(shell::Invocation invocation) {
  auto paths = invocation.arg<std::vector<std::string>>("paths");
  if (!paths) return invocation.responder.reject(paths.error());
  answer(invocation, invocation.app->require<Opener>().reveal_items(*paths));
}

}  // namespace

shell::Plugin make_opener_plugin() {
  shell::Plugin plugin;
  plugin.name = "opener";
  plugin.initialize = [](shell::App& app,
                         const nlohmann::json&) -> std::expected<void, std::string> {
    // A test may have put its own opener in place before the build.
    if (!app.state<Opener>()) app.manage(std::make_shared<Opener>());
    return {};
  };
  plugin.page_scripts.emplace_back(embedded::opener_js);
  plugin.commands.emplace("open_url", open_url);
  plugin.commands.emplace("open_path", open_path);
  plugin.commands.emplace("reveal_item_in_dir", reveal_item_in_dir);
  return plugin;
}

}  // namespace pivlo::services
