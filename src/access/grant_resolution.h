// Resolves the application's grants against the permission vocabulary into
// the tables the access check uses. Runs once, while the built-in
// configuration is built; every pattern is compiled here.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "access/access_tables.h"
#include "access/permission_catalogue.h"
#include "url/url.h"
#include "url/url_pattern.h"

namespace pivlo::access {

// The built-in vocabulary and grants, with the production address's host as
// the remote origin. An error means start-up must fail.
std::expected<AccessTables, std::string> resolve_grant_tables(const url::Url& production_address);

// Same from explicit data (the grants in their JSON form).
std::expected<AccessTables, std::string> resolve_grant_tables(const PermissionCatalogue& catalogue,
                                                              std::string_view capabilities_json,
                                                              const url::Url& production_address);

// Compiles a remote pattern text: an empty or absent search or hash, and an
// absent, empty or "/" pathname, match anything.
std::expected<url::UrlPattern, std::string> compile_remote_pattern(std::string_view text);

}  // namespace pivlo::access
