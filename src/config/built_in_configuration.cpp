/*
 * Parses and prints three-part semantic versions, and looks up plugin sections and window
 * definitions by name in the built-in configuration.
 */
#include "config/built_in_configuration.h"

#include <charconv>

namespace pivlo::config {

std::string SemanticVersion::to_string() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  SemanticVersion version;
  // Pointers to the three parts let one loop fill major, minor and patch in turn.
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    // No leading zeros, no sign: plain decimal numbers separated by dots.
    if (text.empty() || (text.size() > 1 && text[0] == '0' && text[1] >= '0' && text[1] <= '9'))
      return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *parts[i]);
    // from_chars also fails on values beyond 64 bits, which makes the parse fail.
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (i < 2) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
  }
  // Trailing text such as "-beta" in "1.6.5-beta" makes the parse fail.
  if (!text.empty()) return std::nullopt;  // pre-release and build parts are not used
  return version;
}

const nlohmann::json& BuiltInConfiguration::plugin_section(std::string_view plugin) const {
  // A static null value gives callers a reference that stays valid for plugins without a section.
  static const nlohmann::json null_section;
  auto it = plugin_sections.find(plugin);
  return it == plugin_sections.end() ? null_section : it->second;
}

const WindowDefinition* BuiltInConfiguration::window(std::string_view label) const {
  // Linear scan; if two definitions share a label, the first one is returned.
  for (const auto& definition : windows)
    if (definition.label == label) return &definition;
  return nullptr;
}

}  // namespace pivlo::config
