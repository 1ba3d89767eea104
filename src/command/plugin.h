// A plugin as the shell sees it: a name, its configuration section, page
// scripts, a navigation policy, commands, and hooks into the app's life. What a
// plugin works with (services, windows, the event hub) is given to its factory.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/backend.h"
#include "platform/main_thread.h"
#include "command/invocation.h"
#include "url/url.h"

namespace pivlo::command {

// Runs on a worker thread; answers through `invocation.responder`, now or later.
using CommandHandler = std::function<void(Invocation invocation)>;

struct Plugin {
  std::string name;
  // Called once during the build, in registration order, with the plugin's configuration
  // section (null when it has none). A failure stops the build.
  std::function<std::expected<void, std::string>(const nlohmann::json& section)> initialize;
  // Injected at document start into the top-level frame of every page, each in its own scope.
  std::vector<std::string> page_scripts;
  // Consulted before every navigation, in registration order; the first Cancel wins.
  std::function<platform::NavigationDecision(platform::MainThread, const std::string& webview_label,
                                             const url::Url&)>
      navigation_policy;
  std::map<std::string, CommandHandler, std::less<>> commands;
  // Application events (Ready, Reopen, ExitRequested, Exit), e.g. exit hooks.
  std::function<void(platform::MainThread, platform::AppEvent)> on_app_event;
};

// Builds a plugin definition; `build` refuses invalid definitions.
class PluginBuilder {
 public:
  explicit PluginBuilder(std::string name);
  PluginBuilder& initialize(decltype(Plugin::initialize) fn);
  PluginBuilder& page_script(std::string script);
  PluginBuilder& navigation_policy(decltype(Plugin::navigation_policy) policy);
  PluginBuilder& command(std::string name, CommandHandler handler);
  PluginBuilder& on_app_event(decltype(Plugin::on_app_event) fn);
  std::expected<Plugin, std::string> build() &&;

 private:
  Plugin plugin_;
  std::vector<std::string> errors_;
};

}  // namespace pivlo::command
