/*
 * Turns the deep-link section of the JSON configuration into a DeepLinkConfig, and checks whether
 * a URL scheme is among the configured ones. parse_deep_link_config accepts a null section, an
 * object without `desktop`, one protocol object, or an array of them. Each protocol goes through
 * parse_protocol, which uses the two readers below for its string lists and optional strings. The
 * first malformed value stops parsing. Its message gets the "invalid deep-link configuration"
 * prefix once, at the top, so the helpers return bare messages.
 */
#include "services/deep_link/deep_link_config.h"

#include <nlohmann/json.hpp>

namespace pivlo::services {
namespace {

using Result = std::expected<DeepLinkConfig, std::string>;

// An absent or null key gives an empty list, not an error. Any non-string element rejects the
// whole list, so ["a", 1] fails rather than keeping "a".
std::expected<std::vector<std::string>, std::string> string_list(const nlohmann::json& protocol,
                                                                 const char* key) {
  std::vector<std::string> values;
  auto it = protocol.find(key);
  if (it == protocol.end() || it->is_null()) return values;
  if (!it->is_array()) return std::unexpected(std::string("`") + key + "` must be an array");
  for (const auto& value : *it) {
    if (!value.is_string()) {
      return std::unexpected(std::string("`") + key + "` must hold strings only");
    }
    values.push_back(value.get<std::string>());
  }
  return values;
}

std::expected<std::optional<std::string>, std::string> optional_string(
    const nlohmann::json& protocol, const char* key) {
  auto it = protocol.find(key);
  if (it == protocol.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return std::unexpected(std::string("`") + key + "` must be a string");
  return std::optional<std::string>(it->get<std::string>());
}

// Fields are read in a fixed order, so an object that is wrong in both `schemes` and `role`
// reports the `schemes` fault. Keys other than the four are ignored.
std::expected<DeepLinkProtocol, std::string> parse_protocol(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected("a desktop protocol must be an object");
  DeepLinkProtocol protocol;
  auto schemes = string_list(value, "schemes");
  if (!schemes) return std::unexpected(schemes.error());
  auto domains = string_list(value, "domains");
  if (!domains) return std::unexpected(domains.error());
  auto name = optional_string(value, "name");
  if (!name) return std::unexpected(name.error());
  auto role = optional_string(value, "role");
  if (!role) return std::unexpected(role.error());
  protocol.schemes = std::move(*schemes);
  protocol.domains = std::move(*domains);
  protocol.name = std::move(*name);
  protocol.role = std::move(*role);
  return protocol;
}

// Only ASCII A–Z are folded. Bytes of multibyte UTF-8 characters pass unchanged, so those compare
// byte for byte.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Scans every scheme of every protocol. Lengths are compared first, so the per-character loop
// stays within both strings. Example: "MyApp" matches a configured "myapp".
bool DeepLinkConfig::has_scheme(std::string_view scheme) const {
  for (const auto& protocol : desktop) {
    for (const auto& candidate : protocol.schemes) {
      if (candidate.size() != scheme.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < scheme.size() && same; ++i) {
        same = ascii_lower(candidate[i]) == ascii_lower(scheme[i]);
      }
      if (same) return true;
    }
  }
  return false;
}

Result parse_deep_link_config(const nlohmann::json& section) {
  auto fail = [](const std::string& why) -> Result {
    return std::unexpected("invalid deep-link configuration: " + why);
  };
  DeepLinkConfig config;
  if (section.is_null()) return config;
  if (!section.is_object()) return fail("the section must be an object");
  auto desktop = section.find("desktop");
  // A section without `desktop`, or with it null, is valid and yields no protocols.
  if (desktop == section.end() || desktop->is_null()) return config;
  // Array form: an empty array also yields no protocols, and one bad element fails the whole
  // section.
  if (desktop->is_array()) {
    for (const auto& value : *desktop) {
      auto protocol = parse_protocol(value);
      if (!protocol) return fail(protocol.error());
      config.desktop.push_back(std::move(*protocol));
    }
    return config;
  }
  // Any other value is taken as a single protocol, which parse_protocol rejects unless it is an
  // object.
  auto protocol = parse_protocol(*desktop);
  if (!protocol) return fail(protocol.error());
  config.desktop.push_back(std::move(*protocol));
  return config;
}

}  // namespace pivlo::services
