// A scope entry as the permission tables hold it: null, a boolean, a number,
// a string, a list or a map of such values, i.e. a JSON value.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace pivlo::access {

using ScopeValue = nlohmann::json;

}  // namespace pivlo::access
