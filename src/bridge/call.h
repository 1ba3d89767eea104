// A page call as the bridge's parsers produce it, before the key and access checks.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/types.h"
#include "url/url.h"

namespace pivlo::bridge {

// Named arguments as JSON, or raw bytes (the same type as command::Payload).
using CallBody = std::variant<nlohmann::json, platform::Bytes>;

struct Call {
  std::string identifier;  // the command identifier, decoded
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  CallBody body;
  platform::Headers headers;
  std::string invoke_key;
  url::Url origin;  // the calling page (Origin header, or the web view's address)
};

}  // namespace pivlo::bridge
