/*
 * Builds the page-visible error texts for argument decoding and finds raw arguments in a
 * JSON-object payload; the arg templates combine the two.
 */
#include "command/invocation.h"

namespace pivlo::command {

std::string missing_key_error(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_error(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string invalid_args_error(std::string_view command, std::string_view key,
                               std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(detail);
}

// Null for a bytes payload, a JSON payload that is not an object (array, null, number), or an
// absent key; the pointer points into the payload, so it lives only as long as the Invocation.
const nlohmann::json* Invocation::raw_arg(std::string_view key) const {
  const auto* json = std::get_if<nlohmann::json>(&payload);
  if (json == nullptr || !json->is_object()) return nullptr;
  auto it = json->find(key);
  return it == json->end() ? nullptr : &*it;
}

}  // namespace pivlo::command
