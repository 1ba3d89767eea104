// Plumbing shared by the core commands: answering from an expected result and
// running a query against a window on the main thread.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "command/host.h"
#include "platform/main_thread.h"

namespace pivlo::platform {
class Window;
}
namespace pivlo::command {
struct Invocation;
}

namespace pivlo::services::core {

using JsonResult = std::expected<nlohmann::json, std::string>;

inline constexpr const char* kWindowNotFound = "window not found";
inline constexpr const char* kWebviewNotFound = "webview not found";
// The event loop ended before the work could run on the main thread.
inline constexpr const char* kEventLoopEnded = "the event loop is not running";

void answer(const command::Invocation& invocation, const JsonResult& result);

// Runs `work` on the main thread and returns its result, or kEventLoopEnded.
JsonResult on_main(command::Host& host, std::function<JsonResult(platform::MainThread)> work);

// Finds the window named `label` (the caller's window when absent) on the main thread, runs
// `query` against it there and returns the result; "window not found" for an unknown label.
JsonResult with_window(command::Host& host, const command::Invocation& invocation,
                       const std::optional<std::string>& label,
                       std::function<JsonResult(platform::MainThread, platform::Window&)> query);

}  // namespace pivlo::services::core
