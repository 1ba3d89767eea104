// The "app" core plugin: the application's identity for the page.
// `register_listener` and `remove_listener` are not served on this desktop.
#include "services/core/command_support.h"
#include "services/core/plugins.h"
#include "shell/invocation.h"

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

shell::Plugin make_app_plugin(HostOf host) {
  shell::PluginBuilder builder("app");
  for (const auto& query : kAppQueries) {
    builder.command(query.command, [host, read = query.read](shell::Invocation inv) {
      inv.responder.resolve(read(host(inv)->app_info()));
    });
  }
  return finish_plugin(std::move(builder));
}

}  // namespace pivlo::services::core
