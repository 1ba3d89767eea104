/*
 * Collects a plugin definition through chained setters and validates it once in build. command
 * records problems instead of stopping, so the chain carries on; build reports a bad name first,
 * otherwise only the first recorded error. Later calls replace earlier hooks, while page_script
 * appends and command adds.
 */
#include "command/plugin.h"

#include <algorithm>

namespace pivlo::command {

namespace {
// Plugin names are the plugin part of command identifiers: keep them to a plain alphabet.
bool valid_plugin_name(const std::string& name) {
  // ASCII letters, digits, "-" and "_" only: "deep-link" passes, "a.b" and the empty name fail.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           (c >= 'A' && c <= 'Z');
  });
}
}  // namespace

PluginBuilder::PluginBuilder(std::string name) { plugin_.name = std::move(name); }

PluginBuilder& PluginBuilder::initialize(decltype(Plugin::initialize) fn) {
  plugin_.initialize = std::move(fn);
  return *this;
}

PluginBuilder& PluginBuilder::page_script(std::string script) {
  plugin_.page_scripts.push_back(std::move(script));
  return *this;
}

PluginBuilder& PluginBuilder::navigation_policy(decltype(Plugin::navigation_policy) policy) {
  plugin_.navigation_policy = std::move(policy);
  return *this;
}

PluginBuilder& PluginBuilder::command(std::string name, CommandHandler handler) {
  // An empty name or one containing "|" is recorded as an error, and its handler is discarded.
  if (name.empty() || name.find('|') != std::string::npos)
    errors_.push_back("invalid command name `" + name + "`");
  else if (!handler)
    errors_.push_back("command `" + name + "` has no handler");
  else if (!plugin_.commands.emplace(std::move(name), std::move(handler)).second)
    errors_.push_back("command registered twice");
  return *this;
}

PluginBuilder& PluginBuilder::on_app_event(decltype(Plugin::on_app_event) fn) {
  plugin_.on_app_event = std::move(fn);
  return *this;
}

// Rvalue-qualified: the builder must be a temporary or moved from, since the plugin is moved out.
std::expected<Plugin, std::string> PluginBuilder::build() && {
  if (!valid_plugin_name(plugin_.name))
    return std::unexpected("invalid plugin name `" + plugin_.name + "`");
  if (!errors_.empty()) return std::unexpected("plugin " + plugin_.name + ": " + errors_.front());
  return std::move(plugin_);
}

}  // namespace pivlo::command
