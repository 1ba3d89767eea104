// The deep-link plugin's configuration section: the desktop URL schemes, as
// one protocol object or a list of them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace pivlo::services {

struct DeepLinkProtocol {
  std::vector<std::string> schemes;  // without "://"
  std::vector<std::string> domains;
  std::optional<std::string> name;
  std::optional<std::string> role;
};

struct DeepLinkConfig {
  std::vector<DeepLinkProtocol> desktop;

  // ASCII case-insensitive, as URL schemes are.
  bool has_scheme(std::string_view scheme) const;
};

// A null section is the empty configuration; anything malformed is an error naming the fault.
std::expected<DeepLinkConfig, std::string> parse_deep_link_config(const nlohmann::json& section);

}  // namespace pivlo::services
