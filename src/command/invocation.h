// One admitted page call, as a command handler receives it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/types.h"
#include "command/responder.h"

namespace pivlo::access {
struct CommandGrant;
}

namespace pivlo::command {

// The call's body: named arguments as JSON, or raw bytes.
using Payload = std::variant<nlohmann::json, platform::Bytes>;

struct Invocation {
  std::string plugin;   // empty for application commands
  std::string command;  // the command name (the whole identifier for application commands)
  std::string identifier;
  Payload payload;
  platform::Headers headers;
  std::string window_label;
  std::string webview_label;
  std::string origin;  // the calling page's URL as text
  std::shared_ptr<const std::vector<access::CommandGrant>> grants;
  Responder responder;

  // Reads the named argument `key`; the error is the page-visible text.
  template <class T>
  std::expected<T, std::string> arg(std::string_view key) const;
  // Optional arguments: absent and null give nullopt.
  template <class T>
  std::expected<std::optional<T>, std::string> optional_arg(std::string_view key) const;
  const nlohmann::json* raw_arg(std::string_view key) const;  // nullptr when absent
  bool has_bytes_payload() const { return std::holds_alternative<platform::Bytes>(payload); }
};

// Argument decoding texts shared by every command.
std::string missing_key_error(std::string_view command, std::string_view key);
std::string bytes_payload_error(std::string_view command, std::string_view key);
std::string invalid_args_error(std::string_view command, std::string_view key,
                               std::string_view detail);

template <class T>
std::expected<T, std::string> Invocation::arg(std::string_view key) const {
  if (has_bytes_payload()) return std::unexpected(bytes_payload_error(command, key));
  const nlohmann::json* value = raw_arg(key);
  if (value == nullptr) return std::unexpected(missing_key_error(command, key));
  try {
    return value->get<T>();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(invalid_args_error(command, key, e.what()));
  }
}

template <class T>
std::expected<std::optional<T>, std::string> Invocation::optional_arg(std::string_view key) const {
  if (has_bytes_payload()) return std::unexpected(bytes_payload_error(command, key));
  const nlohmann::json* value = raw_arg(key);
  if (value == nullptr || value->is_null()) return std::optional<T>{};
  try {
    return std::optional<T>(value->get<T>());
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(invalid_args_error(command, key, e.what()));
  }
}

}  // namespace pivlo::command
