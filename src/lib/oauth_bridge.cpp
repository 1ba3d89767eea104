/*
 * Defines the oauth-bridge plugin, which injects an embedded page script and installs a navigation
 * policy that sends sign-in addresses to the browser instead of the webview. A navigation counts
 * as sign-in when its host ends with the configured domain suffix and its path begins with
 * kAuthorizationPathPrefix. Such navigations are handed to the opener and then cancelled, and all
 * others are allowed.
 */
#include "lib/oauth_bridge.h"

#include <optional>
#include <utility>

#include <memory>
#include "services/opener/opener.h"

namespace pivlo::embedded {
extern const std::string_view oauth_bridge_js;
}

namespace pivlo::app_lib {

bool is_authorization_address(const url::Url& address, std::string_view domain_suffix) {
  // An address without a host is tested as an empty host.
  const std::string host = address.host.value_or(std::string());
  if (!host.ends_with(domain_suffix)) return false;
  return address.pathname().starts_with(kAuthorizationPathPrefix);
}

platform::NavigationDecision route_sign_in(const url::Url& address, std::string_view domain_suffix,
                                           services::Opener& opener) {
  // Everything that is not an authorization address loads in the webview as usual.
  if (!is_authorization_address(address, domain_suffix)) return platform::NavigationDecision::Allow;
  // Starts the browser detached and returns at once; a failure shows as nothing happening.
  (void)opener.open_url(address.href(), std::nullopt);
  return platform::NavigationDecision::Cancel;
}

std::expected<command::Plugin, std::string> make_oauth_bridge_plugin(
    std::shared_ptr<services::Opener> opener, std::string domain_suffix) {
  command::PluginBuilder builder("oauth-bridge");
  builder.page_script(std::string(embedded::oauth_bridge_js))
      .navigation_policy([opener = std::move(opener), domain_suffix = std::move(domain_suffix)](
                             platform::MainThread, const std::string&, const url::Url& address) {
        return route_sign_in(address, domain_suffix, *opener);
      });
  // Building can fail, and its error is returned as the plugin's error.
  return std::move(builder).build();
}

}  // namespace pivlo::app_lib
