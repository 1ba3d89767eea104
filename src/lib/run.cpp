#include "lib/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "lib/deep_link_routing.h"
#include "lib/lifecycle.h"
#include "lib/oauth_bridge.h"
#include "services/deep_link/deep_link_plugin.h"
#include "services/download/download_plugin.h"
#include "services/notification/notification_plugin.h"
#include "services/opener/opener_plugin.h"
#include "services/single_instance/single_instance_plugin.h"
#include "shell/app.h"

namespace pivlo::app_lib {

namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

struct ContextJob {
  const std::function<config::BuiltInContext()>* build = nullptr;
  std::optional<config::BuiltInContext> context;
};

void* build_context_on_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  pthread_setname_np(pthread_self(), "context");
  try {
    job->context = (*job->build)();
  } catch (...) {
    // Reported by the waiting main thread.
  }
  return nullptr;
}

// The context is built on its own thread with a generous stack; the main thread waits.
config::BuiltInContext construct_context(const std::function<config::BuiltInContext()>& build) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackSize);
  ContextJob job{&build, std::nullopt};
  pthread_t thread;
  if (int err = pthread_create(&thread, &attr, build_context_on_thread, &job); err != 0)
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.context) fatal("the generated context panicked during creation");
  return std::move(*job.context);
}

}  // namespace

void run_with(const RunOptions& options) {
  shell::Builder builder;
  builder.plugin(services::make_single_instance_plugin(&on_second_launch));
  builder.on_window_event(&on_window_event);
  builder.plugin(services::make_opener_plugin());
  builder.plugin(services::make_deep_link_plugin());
  builder.plugin(services::make_notification_plugin());
  builder.plugin(services::make_download_plugin());
  auto oauth_bridge = make_oauth_bridge_plugin();
  if (!oauth_bridge) fatal("error while defining the plugin oauth-bridge: " + oauth_bridge.error());
  builder.plugin(std::move(*oauth_bridge));
  builder.setup(make_deep_link_setup_hook());
  builder.ephemeral_website_data(options.ephemeral_website_data);

  config::BuiltInContext context = construct_context(options.build_context);
  // A later launch hands over here, before the display and the web engine are started.
  services::check_single_instance_early(context.config.identifier);

  auto app = std::move(builder).build(std::move(context), options.make_backend());
  if (!app) fatal("error while building the application: " + app.error());
  const int code = (*app)->run(&on_run_event);
  // The exit hooks have run; workers may still be inside long waits, so the application is not
  // torn down under them: the process ends here.
  std::exit(code);
}

void run() { run_with(RunOptions{&config::build_context, &platform::make_default_backend, false}); }

}  // namespace pivlo::app_lib
