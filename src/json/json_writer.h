// The JSON writer of the bridge and the shell: nlohmann's text, written faster.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace pivlo::json {

// Appends `value` exactly as value.dump(-1, ' ', false, error_handler_t::replace) writes it:
// compact, non-ASCII kept as it is, invalid UTF-8 in strings replaced by U+FFFD.
void append_json(std::string& out, const nlohmann::json& value);
std::string write_json(const nlohmann::json& value);

}  // namespace pivlo::json
