// The JSON reader of the bridge and the shell: nlohmann's values and error texts, read faster.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pivlo::json {

// Reads `text` as nlohmann::json::parse does: the same value for every text it accepts, and
// its error message (what()) for every text it refuses.
std::expected<nlohmann::json, std::string> read_json(std::string_view text);

// The fast reader alone: nothing for any text it does not read itself (malformed text, and the
// rare well-formed forms it leaves to nlohmann: a byte order mark, numbers beyond double's range,
// nesting deeper than it recurses). Exposed for the differential tests.
std::optional<nlohmann::json> read_json_fast(std::string_view text);

}  // namespace pivlo::json
