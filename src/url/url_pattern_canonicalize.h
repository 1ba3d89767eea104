// Internal to URL Pattern: canonicalisation of component values through the
// URL parser, and the processing of a URLPatternInit dictionary. Failures throw
// PatternError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/url_pattern.h"

namespace pivlo::url::pattern {

std::string canonicalize_protocol(std::string_view value);
std::string canonicalize_username(std::string_view value);
std::string canonicalize_password(std::string_view value);
std::string canonicalize_hostname(std::string_view value);
std::string canonicalize_ipv6_hostname(std::string_view value);
std::string canonicalize_port(std::string_view value);
std::string canonicalize_pathname(std::string_view value);
std::string canonicalize_opaque_pathname(std::string_view value);
std::string canonicalize_search(std::string_view value);
std::string canonicalize_hash(std::string_view value);

// A dictionary of patterns, or of URL component values (canonicalised).
enum class InitType : std::uint8_t { Pattern, Url };

// `init` applied over `result`, filled from its base URL where the standard says so.
UrlPatternInit process_init(const UrlPatternInit& init, InitType type, UrlPatternInit result);

}  // namespace pivlo::url::pattern
