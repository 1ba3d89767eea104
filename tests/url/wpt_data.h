// Loading of the web-platform-tests data files for the URL tests.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace pivlo::url::testing {

// Reads `<wpt dir>/<name>`. Lone UTF-16 surrogates in \u escapes become
// U+FFFD first, as a JavaScript string becomes a USVString at the URL API;
// the JSON reader would otherwise refuse them. Fails the test on error.
nlohmann::json load_wpt(const std::string& name);

// The data file's cases without the comment strings.
nlohmann::json wpt_cases(const std::string& name);

}  // namespace pivlo::url::testing
