#include "lib/oauth_bridge.h"

#include <optional>
#include <utility>

#include "services/opener/opener.h"
#include "shell/app.h"

namespace pivlo::embedded {
extern const std::string_view oauth_bridge_js;
}

namespace pivlo::app_lib {

bool is_authorization_address(const url::Url& address, std::string_view domain_suffix) {
  const std::string host = address.host.value_or(std::string());
  if (!host.ends_with(domain_suffix)) return false;
  return address.pathname().starts_with(kAuthorizationPathPrefix);
}

platform::NavigationDecision route_sign_in(const url::Url& address, std::string_view domain_suffix,
                                           services::Opener& opener) {
  if (!is_authorization_address(address, domain_suffix)) return platform::NavigationDecision::Allow;
  // Starts the browser detached and returns at once; a failure shows as nothing happening.
  (void)opener.open_url(address.href(), std::nullopt);
  return platform::NavigationDecision::Cancel;
}

std::expected<shell::Plugin, std::string> make_oauth_bridge_plugin() {
  shell::PluginBuilder builder("oauth-bridge");
  builder.page_script(std::string(embedded::oauth_bridge_js))
      .navigation_policy(
          [](platform::MainThread, shell::App& app, const std::string&, const url::Url& address) {
            return route_sign_in(address, app.config().identity_provider_domain_suffix,
                                 app.require<services::Opener>());
          });
  return std::move(builder).build();
}

}  // namespace pivlo::app_lib
