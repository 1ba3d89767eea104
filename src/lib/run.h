// The application library: `run` assembles the application from its plugins
// and handlers, builds it on the shell and runs it until the user quits.
#pragma once

#include <functional>
#include <memory>

#include "config/built_in_context.h"
#include "platform/backend.h"

namespace pivlo::app_lib {

// Does not return while the application runs; ends the process with the loop's exit code,
// or with status 101 on a fatal start-up failure.
void run();

// What `run` does, with the context routine and the backend made replaceable for tests.
struct RunOptions {
  std::function<config::BuiltInContext()> build_context;
  std::function<std::unique_ptr<platform::Backend>(const platform::BackendOptions&)> make_backend;
  bool ephemeral_website_data = false;
};
[[noreturn]] void run_with(const RunOptions& options);

}  // namespace pivlo::app_lib
