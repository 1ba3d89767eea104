// Drives a platform backend's event loop from test code, one turn at a time: each helper runs
// the loop until its goal is met (or a time limit passes) and then quits it, so a test reads as
// a sequence of steps. The backend must allow `run` to be called again after it returned.
// The helpers run the loop themselves, so they must not be called from inside a predicate or a
// step (the loop does not nest).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "platform/backend.h"
#include "platform/window.h"

namespace pivlo::test_support {

using platform::Backend;
using platform::MainThread;
using namespace std::chrono_literals;

// Runs the loop until `done` returns true (checked on the main thread every few milliseconds)
// or `timeout` passes. True when `done` held.
bool run_until(Backend& backend, std::function<bool(MainThread)> done,
               std::chrono::milliseconds timeout = 10s);
bool run_until(Backend& backend, std::function<bool()> done,
               std::chrono::milliseconds timeout = 10s);

// Runs the loop for `duration` (lets the desktop and the page catch up).
void run_for(Backend& backend, std::chrono::milliseconds duration);

// Runs `step` on the main thread inside the loop and returns right after it.
void on_main(Backend& backend, std::function<void(MainThread)> step);

// Evaluates `script` in the page and returns its completion value as JSON text, or the error.
// An async function's promise is not awaited: use `evaluate_async` for that.
std::expected<std::string, std::string> evaluate(Backend& backend, platform::WebView& view,
                                                 const std::string& script,
                                                 std::chrono::milliseconds timeout = 10s);

// Runs `body` (the text of an async function body, which may `await`) in the page and returns
// the JSON text of its resolved value, or "error: <message>" text of its rejection.
std::expected<std::string, std::string> evaluate_async(Backend& backend, platform::WebView& view,
                                                       const std::string& body,
                                                       std::chrono::milliseconds timeout = 10s);

// Evaluates `script` repeatedly until its JSON result equals `expected` or `timeout` passes.
bool wait_for_script(Backend& backend, platform::WebView& view, const std::string& script,
                     const std::string& expected, std::chrono::milliseconds timeout = 10s);

// Loads `uri` and waits for the load to finish (the page's document.readyState is "complete").
bool load_and_wait(Backend& backend, platform::WebView& view, const std::string& uri,
                   std::chrono::milliseconds timeout = 10s);

}  // namespace pivlo::test_support
