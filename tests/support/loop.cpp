/*
 * Implements the helpers by starting the backend's loop once per helper call and quitting it when
 * a goal is met. run_until checks its predicate at Ready; while the predicate is false and time
 * remains, a spawned worker sleeps briefly and posts the next check. Success and timeout both end
 * the turn, which quits the loop. A shared Turn outlives the loop, so checks that arrive late find
 * it finished and do nothing. The page helpers build on these turns: they issue a script in one
 * turn, wait for its callback in another, and poll a page value until it settles or matches.
 */
#include "loop.h"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace pivlo::test_support {

namespace {

// Gap between one check and the next, spent on a worker thread, so the predicate is looked at
// about every 5ms plus however long the queue takes to reach the check.
constexpr auto kPollInterval = 5ms;

// One turn of the loop. Checks still queued when it ends find `finished` set and do nothing,
// even if they only run in a later turn.
struct Turn {
  // done is the goal, and deadline is when waiting stops. finished is set once this turn has quit
  // the loop or its run has returned. held records whether done returned true.
  std::function<bool(MainThread)> done;
  std::chrono::steady_clock::time_point deadline;
  bool finished = false;
  bool held = false;
};

// Runs on the loop thread. It either schedules the next check or ends the turn by quitting the
// loop.
void check(Backend& backend, const std::shared_ptr<Turn>& turn, MainThread main) {
  // A stale check from an ended turn must neither call done again nor quit a loop that is now
  // running for another helper.
  if (turn->finished) return;
  // On success the code falls through to the same ending as a timeout, differing only in held.
  if (turn->done(main)) {
    turn->held = true;
  } else if (std::chrono::steady_clock::now() < turn->deadline) {
    // The wait happens on a worker instead of in the loop, so the loop stays free to run other
    // tasks and page work between checks. The turn is captured by shared_ptr, so it outlives this
    // call.
    backend.spawn([&backend, turn] {
      std::this_thread::sleep_for(kPollInterval);
      backend.post([&backend, turn](MainThread m) { check(backend, turn, m); });
    });
    return;
  }
  turn->finished = true;
  backend.quit(0);
}

}  // namespace

// Only Ready starts the checks, and later events are ignored. run blocks until check calls quit,
// so the result is read only after the loop has stopped.
bool run_until(Backend& backend, std::function<bool(MainThread)> done,
               std::chrono::milliseconds timeout) {
  auto turn = std::make_shared<Turn>();
  turn->done = std::move(done);
  turn->deadline = std::chrono::steady_clock::now() + timeout;
  backend.run([&backend, turn](MainThread main, platform::AppEvent event) {
    if (event == platform::AppEvent::Ready) check(backend, turn, main);
  });
  turn->finished = true;
  return turn->held;
}

bool run_until(Backend& backend, std::function<bool()> done, std::chrono::milliseconds timeout) {
  return run_until(
      backend, [done = std::move(done)](MainThread) { return done(); }, timeout);
}

// The predicate never holds, so the loop runs until the first check past the deadline. That can be
// up to about one poll interval longer than duration.
void run_for(Backend& backend, std::chrono::milliseconds duration) {
  run_until(
      backend, [] { return false; }, duration);
}

// step runs inside the first check, at Ready. The ran flag keeps it from running twice, and
// returning true ends the turn right after it, so the 10s limit is never reached.
void on_main(Backend& backend, std::function<void(MainThread)> step) {
  bool ran = false;
  run_until(
      backend,
      [&](MainThread main) {
        if (!ran) {
          ran = true;
          step(main);
        }
        return true;
      },
      10s);
}

// result is shared because the engine's callback may fire after this function has returned on a
// timeout, and it must still have somewhere to write.
std::expected<std::string, std::string> evaluate(Backend& backend, platform::WebView& view,
                                                 const std::string& script,
                                                 std::chrono::milliseconds timeout) {
  using Result = std::optional<std::expected<std::string, std::string>>;
  auto result = std::make_shared<Result>();
  on_main(backend, [&](MainThread main) {
    view.evaluate_script_for_result(
        main, script,
        [result](MainThread, std::expected<std::string, std::string> value) { *result = value; });
  });
  // If the callback already fired inside the on_main step, the first check of this turn sees the
  // value at once.
  if (!run_until(
          backend, [result] { return result->has_value(); }, timeout)) {
    return std::unexpected(std::string("timed out"));
  }
  // Unwraps the optional, which is known to be set here, and returns either the JSON text or the
  // engine's error unchanged.
  return **result;
}

std::expected<std::string, std::string> evaluate_async(Backend& backend, platform::WebView& view,
                                                       const std::string& body,
                                                       std::chrono::milliseconds timeout) {
  // Each call gets its own slot, such as __pivloTestResult0 and then __pivloTestResult1, so a late
  // settlement of an earlier call cannot be read by a later one. The counter is atomic because
  // calls may come from several threads.
  static std::atomic<int> counter{0};
  const std::string slot = "__pivloTestResult" + std::to_string(counter++);
  // The trailing true makes the completion value a plain boolean instead of the promise. A
  // rejection is stored as the JSON string "error: " plus the message.
  const std::string start = "window['" + slot + "'] = undefined; (async () => {" + body +
                            "})().then(v => { window['" + slot +
                            "'] = {value: JSON.stringify(v === undefined ? null : v)}; }, e => { "
                            "window['" +
                            slot +
                            "'] = {value: JSON.stringify('error: ' + "
                            "(e && e.message || String(e)))}; }); true";
  if (auto started = evaluate(backend, view, start, timeout); !started) return started;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Before settlement this yields null. After it, value is a string of JSON text, so the
    // evaluation returns that string JSON-encoded. For example, a body returning 3 stores "3",
    // which comes back as the text "\"3\"" and is never "null".
    auto value = evaluate(
        backend, view, "window['" + slot + "'] === undefined ? null : window['" + slot + "'].value",
        timeout);
    if (!value) return value;
    if (*value != "null") {
      // The slot holds JSON text as a string; unwrap one level by evaluating it.
      return evaluate(backend, view, "JSON.parse(window['" + slot + "'].value)", timeout);
    }
    // Each poll may itself wait up to the full timeout, so the whole call can run longer than
    // timeout.
    run_for(backend, 10ms);
  }
  return std::unexpected(std::string("timed out"));
}

bool wait_for_script(Backend& backend, platform::WebView& view, const std::string& script,
                     const std::string& expected, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // An evaluation error never compares equal to expected, so it counts as not yet matched and
    // the polling continues.
    if (evaluate(backend, view, script, timeout) == expected) return true;
    run_for(backend, 20ms);
  }
  return false;
}

bool load_and_wait(Backend& backend, platform::WebView& view, const std::string& uri,
                   std::chrono::milliseconds timeout) {
  on_main(backend, [&](MainThread main) { view.load_uri(main, uri); });
  // The expected text is the JSON string of the two values joined by a space. For about:blank, the
  // expected text is "\"about:blank complete\"", including the quotes.
  return wait_for_script(backend, view, "location.href + ' ' + document.readyState",
                         "\"" + uri + " complete\"", timeout);
}

}  // namespace pivlo::test_support
