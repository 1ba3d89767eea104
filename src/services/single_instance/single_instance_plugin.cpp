#include "services/single_instance/single_instance_plugin.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "services/deep_link/launch_intake.h"
#include "services/single_instance/handoff.h"
#include "services/single_instance/process_arguments.h"
#include "services/single_instance/rendezvous.h"
#include "services/single_instance/socket_path.h"
#include "shell/app.h"

namespace pivlo::services {
namespace {

void log_diagnostic(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  // One write per line keeps lines whole when threads log at once.
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

shell::Plugin make_single_instance_plugin(SecondLaunchCallback on_second_launch) {
  // Shared by the set-up step and the exit hook; both run on the main thread.
  auto listener = std::make_shared<std::shared_ptr<single_instance::Listener>>();

  shell::Plugin plugin;
  plugin.name = "single-instance";
  plugin.initialize = [listener, on_second_launch = std::move(on_second_launch)](
                          shell::App& app,
                          const nlohmann::json&) -> std::expected<void, std::string> {
    const std::string path = single_instance::socket_path_for(app.config().identifier);
    const std::string message =
        single_instance::encode_handoff(current_directory_text(), process_arguments());
    auto outcome = single_instance::check_in(path, message);

    if (std::holds_alternative<single_instance::HandedOff>(outcome)) {
      // Nothing else of this process may start: no window, no exit hooks of other plugins.
      std::fflush(nullptr);
      ::_exit(0);
    }
    if (auto* unguarded = std::get_if<single_instance::Unguarded>(&outcome)) {
      log_diagnostic(unguarded->diagnostic);
      return {};
    }
    *listener = std::get<std::shared_ptr<single_instance::Listener>>(outcome);
    shell::App* owner = &app;
    app.spawn([owner, running = *listener, on_second_launch] {
      running->serve(
          [owner, &on_second_launch](single_instance::Handoff handoff) {
            take_second_launch(*owner, handoff.arguments);
            if (on_second_launch) on_second_launch(*owner, handoff.arguments, handoff.cwd);
          },
          log_diagnostic);
    });
    return {};
  };
  plugin.on_app_event = [listener](platform::MainThread, shell::App&, platform::AppEvent event) {
    if (event == platform::AppEvent::Exit && *listener) (*listener)->stop();
  };
  return plugin;
}

}  // namespace pivlo::services
