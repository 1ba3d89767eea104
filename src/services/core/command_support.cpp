/*
 * Shared helpers for command handlers. answer resolves or rejects an invocation from a JsonResult.
 * on_main runs work through the host's run_on_main and hands back what the work returned.
 * with_window builds on on_main: it looks up a window by label on the main thread and runs a query
 * against it there. finish_plugin turns a plugin builder into a Plugin or stops the process.
 */
#include "services/core/command_support.h"

#include <cstdio>
#include <cstdlib>

#include "command/invocation.h"
#include "platform/window.h"
#include "services/core/plugins.h"

namespace pivlo::services::core {

void answer(const command::Invocation& invocation, const JsonResult& result) {
  if (result)
    invocation.responder.resolve(*result);
  else
    invocation.responder.reject(result.error());
}

JsonResult on_main(command::Host& host, std::function<JsonResult(platform::MainThread)> work) {
  // The result starts out as the loop-ended error, so it always holds a defined value, even before
  // the work assigns to it.
  JsonResult result = std::unexpected(std::string(kEventLoopEnded));
  // The work runs while we wait, so it may write to our stack; when the loop has ended it
  // never runs at all.
  if (!host.run_on_main([&](platform::MainThread main) { result = work(main); }))
    return std::unexpected(std::string(kEventLoopEnded));
  return result;
}

JsonResult with_window(command::Host& host, const command::Invocation& invocation,
                       const std::optional<std::string>& label,
                       std::function<JsonResult(platform::MainThread, platform::Window&)> query) {
  // With no label, the command acts on the window that sent the invocation.
  const std::string& wanted = label ? *label : invocation.window_label;
  return on_main(host, [&](platform::MainThread main) -> JsonResult {
    platform::Window* window = host.window(main, wanted);
    // An unknown label answers kWindowNotFound, and the query is never called.
    if (window == nullptr) return std::unexpected(std::string(kWindowNotFound));
    return query(main, *window);
  });
}

// A build error here comes from a fixed plugin table, not from the page, so the code prints the
// error and aborts; callers therefore always receive a Plugin.
command::Plugin finish_plugin(command::PluginBuilder&& builder) {
  auto plugin = std::move(builder).build();
  if (!plugin) {
    std::fprintf(stderr, "pivlo: invalid core plugin definition: %s\n", plugin.error().c_str());
    std::abort();
  }
  return std::move(*plugin);
}

}  // namespace pivlo::services::core
