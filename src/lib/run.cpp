#include "lib/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "lib/assembly.h"
#include "lib/lifecycle.h"
#include "platform/desktop_identity.h"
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

// The exit hooks have run (the socket is gone) when the loop returns. Workers may still be
// inside long waits (a notification hand-over) and hold the application's objects: neither the
// application nor static objects are torn down under them. What the process wrote is flushed
// and it ends with the loop's status. Website data needs nothing here: the engine's own
// processes write it and see this process end.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace

void run_with(const RunOptions& options) {
  config::BuiltInContext context = construct_context(options.build_context);
  // A later launch hands over here, before the display and the web engine are started.
  services::check_single_instance_early(context.config.identifier);
  platform::set_desktop_identity(context.config.identifier, context.config.product_name);

  // Website data (cookies included) outlives the run, in a folder named after the application.
  platform::BackendOptions backend_options;
  if (!options.ephemeral_website_data)
    backend_options.website_data_name = context.config.identifier;
  shell::AppOptions app_options;
  app_options.ephemeral_website_data = options.ephemeral_website_data;
  auto app = shell::App::create(std::move(context), options.make_backend(backend_options),
                                std::move(app_options));
  if (!app) fatal("error while building the application: " + app.error());
  if (auto installed = install_application(**app); !installed)
    fatal("error while building the application: " + installed.error());
  const int code = (*app)->run(&on_run_event);
  end_process(code);
}

void run() {
  run_with(RunOptions{&config::build_context,
                      [](const platform::BackendOptions& backend_options) {
                        return platform::make_default_backend(backend_options);
                      },
                      false});
}

}  // namespace pivlo::app_lib
