// Internal to URL Pattern: the constructor-string parser, which splits a
// pattern string such as "https://*.example.com/:id" into its components.
#pragma once

#include <string_view>

#include "url/url_pattern.h"

namespace pivlo::url::pattern {

// Components still in pattern syntax, absent ones absent; throws PatternError.
UrlPatternInit parse_constructor_string(std::string_view input);

}  // namespace pivlo::url::pattern
