// The "app" core plugin: the application's identity for the page.
// `register_listener` and `remove_listener` are not served on this desktop.
#include "command/invocation.h"
#include "services/core/command_support.h"
#include "services/core/plugins.h"

#ifndef PIVLO_SHELL_VERSION
#error "PIVLO_SHELL_VERSION must be defined by the build"
#endif

namespace pivlo::services::core {

namespace {

using Reader = nlohmann::json (*)(const AppInfo&);

struct AppQuery {
  const char* command;
  Reader read;
};

constexpr AppQuery kAppQueries[] = {
    {"name", [](const AppInfo& info) { return nlohmann::json(info.name); }},
    {"version", [](const AppInfo& info) { return nlohmann::json(info.version); }},
    {"shell_version", [](const AppInfo&) { return nlohmann::json(PIVLO_SHELL_VERSION); }},
    {"identifier", [](const AppInfo& info) { return nlohmann::json(info.identifier); }},
    // The packaging step records no package format in this program.
    {"bundle_type", [](const AppInfo&) { return nlohmann::json(nullptr); }},
    {"supports_multiple_windows", [](const AppInfo&) { return nlohmann::json(true); }},
};

}  // namespace

command::Plugin make_app_plugin(AppInfo info) {
  command::PluginBuilder builder("app");
  for (const auto& query : kAppQueries) {
    builder.command(query.command, [info, read = query.read](command::Invocation inv) {
      inv.responder.resolve(read(info));
    });
  }
  return finish_plugin(std::move(builder));
}

}  // namespace pivlo::services::core
