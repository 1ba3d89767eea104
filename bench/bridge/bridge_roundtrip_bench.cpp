// Round trips through the whole bridge in a real web view, each the counterpart of a floor of
// bare_engine_floors (same payloads, same timing code): a trivial command and a 1 MiB JSON echo
// over the `ipc` scheme, 16 MiB of raw bytes there and back, a trivial command over the message
// channel, and events of 1 MiB and 16 MiB from the page to its own listener. Prints one
// "figure <name> <milliseconds>" line per figure.
// Usage: bridge_roundtrip_bench [--smoke] [--only=<part of a figure's name>]
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app_harness.h"
#include "command/invocation.h"

namespace pivlo::embedded {
extern const std::string_view bench_timing_js;
extern const std::string_view bench_bridge_figures_js;
}  // namespace pivlo::embedded

namespace {

using pivlo::test_support::AppHarness;

pivlo::command::Plugin bench_plugin() {
  pivlo::command::Plugin plugin;
  plugin.name = "bench";
  plugin.commands["ping"] = [](pivlo::command::Invocation inv) { inv.responder.resolve_null(); };
  // Answers with the call's own payload: JSON as JSON, bytes as bytes.
  plugin.commands["echo"] = [](pivlo::command::Invocation inv) {
    if (auto* bytes = std::get_if<pivlo::platform::Bytes>(&inv.payload))
      return inv.responder.resolve_bytes(std::move(*bytes));
    inv.responder.resolve(std::get<nlohmann::json>(inv.payload));
  };
  return plugin;
}

struct Counts {
  int calls;      // small round trips per figure
  int big_calls;  // 1 MiB round trips per figure
  int rounds;     // 16 MiB round trips per figure
};

class Figures {
 public:
  Figures(AppHarness& h, std::string only) : h_(h), only_(std::move(only)) {}

  // Puts the timing code and the figures' page side into the current document.
  bool prepare() {
    const auto done = h_.eval(std::string(pivlo::embedded::bench_timing_js) + "\n" +
                              std::string(pivlo::embedded::bench_bridge_figures_js) + "\n0");
    if (!done) std::fprintf(stderr, "cannot prepare the page: %s\n", done.error().c_str());
    return done.has_value();
  }

  // Runs `call` (a call of one of __pivloBridgeFigures' functions) and prints its figure.
  bool figure(const char* name, const std::string& call) {
    if (std::string_view(name).find(only_) == std::string_view::npos) return true;
    // Rare looks: a look every few milliseconds would slow the very round trips being timed.
    const auto result = h_.eval_async("return await window.__pivloBridgeFigures." + call,
                                      std::chrono::minutes(5), std::chrono::milliseconds(250));
    if (!result.ok || !result.value.is_number()) {
      std::fprintf(stderr, "%s failed: %s\n", name, result.value.dump().c_str());
      return false;
    }
    std::printf("figure %s %.4f\n", name, result.value.get<double>());
    std::fflush(stdout);
    return true;
  }

 private:
  AppHarness& h_;
  std::string only_;
};

int run(AppHarness& h, const Counts& n, const std::string& only) {
  const std::string calls = std::to_string(n.calls);
  const std::string big = std::to_string(n.big_calls);
  const std::string rounds = std::to_string(n.rounds);
  Figures f(h, only);
  if (!h.load("/") || !f.prepare()) return 1;
  bool ok = true;
  // Where the time of a trivial call goes: the engine's own round trip on this app's scheme (a
  // preflight request answered at once), a call refused on the main thread (page side and
  // bridge without the worker hop), then the command on a worker.
  ok &= f.figure("bridge.ipc_options_fetch.p50_ms", "optionsFetch(" + calls + ")");
  ok &= f.figure("bridge.ipc_refused.p50_ms", "refused(" + calls + ")");
  ok &= f.figure("bridge.ipc_trivial.p50_ms", "trivial(" + calls + ")");
  ok &= f.figure("bridge.ipc_json_echo_1MiB.p50_ms", "jsonEcho1MiB(" + big + ")");
  ok &= f.figure("bridge.ipc_raw_echo_16MiB.ms", "raw16MiB(" + rounds + ")");
  ok &= f.figure("bridge.event_1MiB.p50_ms", "event(1024 * 1024, 2, " + big + ")");
  ok &= f.figure("bridge.event_16MiB.ms", "event(16 * 1024 * 1024, 0, " + rounds + ")");

  // A page whose policy blocks the scheme: its first call falls back to the message channel.
  h.server().serve(
      "/csp",
      {200, "text/html", "<!doctype html>", {{"Content-Security-Policy", "connect-src 'self'"}}});
  if (!h.load("/csp") || !f.prepare()) return 1;
  ok &= f.figure("bridge.message_trivial.p50_ms", "trivial(" + calls + ")");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) smoke = true;
    if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
  }
  const Counts counts = smoke ? Counts{40, 2, 1} : Counts{2000, 16, 3};
  auto harness = AppHarness::create(
      [](pivlo::shell::App&) { return std::vector<pivlo::command::Plugin>{bench_plugin()}; },
      AppHarness::grant_locally(
          {"plugin:bench|ping", "plugin:bench|echo", "plugin:event|listen", "plugin:event|emit"}));
  if (!harness) {
    std::fprintf(stderr, "cannot start: %s\n", harness.error().c_str());
    return 1;
  }
  AppHarness& h = **harness;
  return h.run([&h, &counts, &only] { return run(h, counts, only); });
}
