// The application's own page plugin "oauth-bridge": tells the hosted page it
// runs on the desktop, gives it `__pivloNotify`, and keeps the identity
// provider's sign-in page out of the window (it opens in the browser instead).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "command/plugin.h"
#include "platform/types.h"
#include "url/url.h"

namespace pivlo::services {
class Opener;
}

namespace pivlo::app_lib {

// Paths under this prefix on the identity provider are its authorization endpoint.
inline constexpr std::string_view kAuthorizationPathPrefix = "/auth/v1/authorize";

// A host ending with `domain_suffix` (byte for byte, no dot required before it) and a
// path beginning with the authorization prefix; the scheme, query and fragment don't count.
bool is_authorization_address(const url::Url& address, std::string_view domain_suffix);

// Main thread. Sends the authorization endpoint to the default browser and cancels it in
// the window; allows everything else. The opener's outcome is dropped.
platform::NavigationDecision route_sign_in(const url::Url& address, std::string_view domain_suffix,
                                           services::Opener& opener);

// Sign-in pages (under the identity provider's `domain_suffix`) go to the browser through
// `opener`.
std::expected<command::Plugin, std::string> make_oauth_bridge_plugin(
    std::shared_ptr<services::Opener> opener, std::string domain_suffix);

}  // namespace pivlo::app_lib
