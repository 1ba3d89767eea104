// Invoke round trips through the whole bridge in a real web view: a trivial command over the
// `ipc` scheme and over the message channel (p50/p99, measured in the page), and 16 MiB of raw
// bytes each way. Compare with bare_scheme_echo, the engine's own floor.
#include <cstdio>

#include "app_harness.h"
#include "shell/invocation.h"

namespace {

using pivlo::test_support::AppHarness;

constexpr int kCalls = 2000;

pivlo::shell::Plugin bench_plugin() {
  pivlo::shell::Plugin plugin;
  plugin.name = "bench";
  plugin.commands["ping"] = [](pivlo::shell::Invocation inv) { inv.responder.resolve_null(); };
  plugin.commands["sink"] = [](pivlo::shell::Invocation inv) {
    const auto* bytes = std::get_if<pivlo::platform::Bytes>(&inv.payload);
    inv.responder.resolve(bytes ? bytes->size() : 0);
  };
  plugin.commands["bytes"] = [](pivlo::shell::Invocation inv) {
    inv.responder.resolve_bytes(pivlo::platform::Bytes(inv.arg<std::size_t>("n").value_or(0), 1));
  };
  return plugin;
}

// Times `call` (a page expression giving a function that makes one round trip).
std::string latency(const std::string& call) {
  return "const call = " + call + ";\n" + R"(
// The page's clock ticks in whole milliseconds, so calls are timed in batches of ten.
const batches = [];
for (let i = 0; i < 10; i++) await call();
const all = performance.now();
for (let b = 0; b < COUNT / 10; b++) {
  const start = performance.now();
  for (let i = 0; i < 10; i++) await call();
  batches.push((performance.now() - start) / 10);
}
const mean = (performance.now() - all) / COUNT;
batches.sort((a, b) => a - b);
const at = (q) => batches[Math.min(batches.length - 1, Math.floor(q * batches.length))].toFixed(2);
return `mean ${mean.toFixed(3)} ms; per-call p50 ${at(0.5)} ms, p99 ${at(0.99)} ms (batches of 10, ${COUNT} calls)`;
)";
}

const std::string kInvokePing = "() => window.__SHELL_INTERNALS__.invoke('plugin:bench|ping')";

const std::string kThroughput = R"(
const size = 16 * 1024 * 1024;
const data = new Uint8Array(size);
let start = performance.now();
const got = await window.__SHELL_INTERNALS__.invoke('plugin:bench|sink', data);
const up = performance.now() - start;
start = performance.now();
const back = await window.__SHELL_INTERNALS__.invoke('plugin:bench|bytes', { n: size });
const down = performance.now() - start;
const length = back.byteLength !== undefined ? back.byteLength : back.length;
const mibs = (ms) => (16 / (ms / 1000)).toFixed(1);
return `page->native ${up.toFixed(1)} ms (${mibs(up)} MiB/s, ${got} bytes), native->page ${down.toFixed(1)} ms (${mibs(down)} MiB/s, ${length} bytes)`;
)";

std::string with_count(std::string body) {
  for (auto at = body.find("COUNT"); at != std::string::npos; at = body.find("COUNT"))
    body.replace(at, 5, std::to_string(kCalls));
  return body;
}

void report(AppHarness& h, const char* what, const std::string& body) {
  // Rare looks: a look every few milliseconds would slow the very round trips being timed.
  const auto result = h.eval_async(body, std::chrono::minutes(5), std::chrono::milliseconds(250));
  std::printf("%s: %s\n", what,
              result.value.is_string() ? result.value.get<std::string>().c_str()
                                       : result.value.dump().c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  auto harness = AppHarness::create(
      {bench_plugin()},
      AppHarness::grant_locally({"plugin:bench|ping", "plugin:bench|sink", "plugin:bench|bytes"}));
  if (!harness) {
    std::fprintf(stderr, "cannot start: %s\n", harness.error().c_str());
    return 1;
  }
  AppHarness& h = **harness;
  return h.run([&h] {
    if (!h.load("/")) return 1;
    // Where the time goes: the engine's own round trip on the same scheme in this app (a
    // preflight request, answered at once), a call refused on the main thread (the page side and
    // the bridge without the worker hop), then a command that runs on a worker.
    report(h, "ipc scheme, bare OPTIONS fetch",
           with_count(latency("async () => { const r = await fetch('ipc://localhost/x', "
                              "{ method: 'OPTIONS' }); await r.text(); }")));
    report(h, "ipc scheme, call refused on the main thread",
           with_count(latency("() => window.__SHELL_INTERNALS__.invoke('plugin:bench|nope')"
                              ".catch(() => 0)")));
    report(h, "ipc scheme, trivial command", with_count(latency(kInvokePing)));
    report(h, "ipc scheme, 16 MiB raw bytes", kThroughput);
    h.server().serve(
        "/csp",
        {200, "text/html", "<!doctype html>", {{"Content-Security-Policy", "connect-src 'self'"}}});
    if (!h.load("/csp")) return 1;
    report(h, "message channel, trivial command", with_count(latency(kInvokePing)));
    report(h, "message channel, 16 MiB bytes (as JSON arrays)", kThroughput);
    return 0;
  });
}
