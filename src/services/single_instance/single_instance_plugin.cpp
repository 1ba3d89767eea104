#include "services/single_instance/single_instance_plugin.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "services/single_instance/handoff.h"
#include "services/single_instance/launch_options.h"
#include "services/single_instance/process_arguments.h"
#include "services/single_instance/quit_request.h"
#include "services/single_instance/rendezvous.h"
#include "services/single_instance/socket_path.h"

namespace pivlo::services {
namespace {

// The outcome of an early check, waiting for the plugin's set-up; main thread only.
struct EarlyCheck {
  std::string path;
  single_instance::CheckIn outcome;
};
std::optional<EarlyCheck>& early_check() {
  static std::optional<EarlyCheck> slot;
  return slot;
}

void log_diagnostic(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  // One write per line keeps lines whole when threads log at once.
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

single_instance::CheckIn run_check(const std::string& path) {
  const std::vector<std::string> arguments = process_arguments();
  const std::string message = launch_handoff_message();
  if (asks_to_quit(arguments)) {
    // A quit request never becomes the running instance.
    const int status = single_instance::request_quit(path, message, log_diagnostic);
    std::fflush(nullptr);
    ::_exit(status);
  }
  auto outcome = single_instance::check_in(path, message);
  if (std::holds_alternative<single_instance::HandedOff>(outcome)) {
    // Nothing else of this process may start: no window, no exit hooks of other plugins.
    std::fflush(nullptr);
    ::_exit(0);
  }
  return outcome;
}

void serve(command::Host& host, const std::shared_ptr<single_instance::Listener>& listener,
           const SecondLaunchHandler& on_second_launch) {
  host.spawn([&host, listener, on_second_launch] {
    listener->serve(
        [&host, &on_second_launch](single_instance::Handoff handoff) {
          // Quit as the Quit menu item does; the window is not brought back first.
          if (asks_to_quit(handoff.arguments)) {
            host.exit(0);
            return;
          }
          SecondLaunch launch;
          launch.activation_token = single_instance::take_activation_token(handoff.arguments);
          launch.arguments = split_launch_options(handoff.arguments).arguments;
          launch.working_directory = std::move(handoff.cwd);
          if (on_second_launch) on_second_launch(launch);
        },
        log_diagnostic);
  });
}

}  // namespace

command::Plugin make_single_instance_plugin(command::Host& host, std::string identifier,
                                            SecondLaunchHandler on_second_launch) {
  // Shared by the set-up step and the event hook; both run on the main thread.
  auto listener = std::make_shared<std::shared_ptr<single_instance::Listener>>();
  auto serving = std::make_shared<bool>(false);

  command::Plugin plugin;
  plugin.name = "single-instance";
  plugin.initialize = [listener, identifier = std::move(identifier)](
                          const nlohmann::json&) -> std::expected<void, std::string> {
    const std::string path = single_instance::socket_path_for(identifier);
    auto& early = early_check();
    if (early && early->path != path) {
      // Checked under another identifier: let go of that rendezvous.
      if (auto* stale = std::get_if<std::shared_ptr<single_instance::Listener>>(&early->outcome))
        (*stale)->stop();
      early.reset();
    }
    single_instance::CheckIn outcome = early ? std::move(early->outcome) : run_check(path);
    early.reset();

    if (auto* unguarded = std::get_if<single_instance::Unguarded>(&outcome)) {
      log_diagnostic(unguarded->diagnostic);
      return {};
    }
    *listener = std::get<std::shared_ptr<single_instance::Listener>>(outcome);
    return {};
  };
  plugin.on_app_event = [&host, listener, serving, on_second_launch = std::move(on_second_launch)](
                            platform::MainThread, platform::AppEvent event) {
    if (!*listener) return;
    switch (event) {
      case platform::AppEvent::Ready:
        // Accepting starts only now that every service (the deep-link intake above all) exists:
        // launches that came since the socket was bound wait in its backlog until here, in
        // order, instead of finding nobody to take their links.
        if (!std::exchange(*serving, true)) serve(host, *listener, on_second_launch);
        break;
      case platform::AppEvent::ExitRequested:
      case platform::AppEvent::Exit:
        // Before the main queue closes: a launch from here on finds no socket and starts an
        // instance of its own rather than handing its links to one that is going away.
        (*listener)->stop();
        break;
      default:
        break;
    }
  };
  return plugin;
}

std::string launch_handoff_message() {
  // The working directory, two NULs, then the arguments joined by single NULs: this launch's
  // command line (program path first), followed by "--activation-token=<token>" when the
  // desktop gave this launch an activation token (XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID).
  // An older running build drops that last argument like any other that is not a pivlo: link.
  return single_instance::encode_handoff(
      current_directory_text(),
      single_instance::with_activation_token(process_arguments(),
                                             single_instance::launch_activation_token()));
}

void check_single_instance_early(std::string_view identifier) {
  const std::string path = single_instance::socket_path_for(identifier);
  early_check() = EarlyCheck{path, run_check(path)};
}

}  // namespace pivlo::services
