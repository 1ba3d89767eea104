// How a page's command identifier names a plugin and a command.
#pragma once

#include <optional>
#include <string_view>

namespace pivlo::access {

inline constexpr std::string_view kPluginPrefix = "plugin:";

struct PluginCommand {
  std::string_view plugin;   // text between "plugin:" and the first bar
  std::string_view command;  // up to the next bar; empty when there is no bar
};

// Nothing for an application command (no "plugin:" prefix). Pieces after a
// second bar are ignored here; the access check still sees the whole text.
constexpr std::optional<PluginCommand> split_plugin_command(std::string_view identifier) {
  if (!identifier.starts_with(kPluginPrefix)) return std::nullopt;
  identifier.remove_prefix(kPluginPrefix.size());
  const auto bar = identifier.find('|');
  if (bar == std::string_view::npos) return PluginCommand{identifier, {}};
  std::string_view rest = identifier.substr(bar + 1);
  return PluginCommand{identifier.substr(0, bar), rest.substr(0, rest.find('|'))};
}

// The bridge's channel-data fetch, which is never refused: the identifier the page script
// sends, and the plugin and command the bridge registers under it.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__SHELL_CHANNEL__|fetch";
inline constexpr std::string_view kChannelPlugin =
    split_plugin_command(kChannelFetchCommand)->plugin;
inline constexpr std::string_view kChannelFetch =
    split_plugin_command(kChannelFetchCommand)->command;

}  // namespace pivlo::access
