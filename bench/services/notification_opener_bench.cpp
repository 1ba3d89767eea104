// Costs on the page-call path of the notification and opener services: reading `notify`
// options, building the delivery request (identifier and text cleaning), the sign-in
// navigation check, and starting a detached launcher (a real fork and exec of `true`).
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "lib/oauth_bridge.h"
#include "services/notification/delivery_request.h"
#include "services/notification/notification_options.h"
#include "services/opener/process_launch.h"

namespace {

using nlohmann::json;

// A two-key options object, set against kFull below, which also carries nested arrays and objects,
// so the two decode benchmarks show how the cost grows with the keys read.
const json kTypical = {{"title", "New comment"}, {"body", "Ada replied to your note"}};
// Parsed once during static initialisation; nlohmann throws on malformed text, so a bad literal
// ends the program before any benchmark runs.
const json kFull = json::parse(R"({
  "id": 7, "channelId": "c", "title": "T", "body": "B", "largeBody": "L", "summary": "S",
  "group": "G", "groupSummary": true, "sound": "NSUserNotificationDefaultSoundName",
  "inboxLines": ["one", "two", "three"], "icon": "i", "extra": {"k": [1, 2, 3]},
  "schedule": {"every": {"interval": "TwoWeeks", "count": 3}},
  "attachments": [{"id": "a", "url": "https://cdn.example.com/a.png"}]})");

void BM_DecodeTypicalOptions(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(pivlo::services::decode_notification_options(kTypical));
}
BENCHMARK(BM_DecodeTypicalOptions);

void BM_DecodeFullOptions(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(pivlo::services::decode_notification_options(kFull));
}
BENCHMARK(BM_DecodeFullOptions);

void BM_DeliveryRequest(benchmark::State& state) {
  pivlo::services::NotificationOptions options;
  options.title = "New comment";
  // The body is state.range(0) bytes of 'x', one of 32, 4096 or 1048576 from the registration
  // below, and SetBytesProcessed reports that length per iteration so the figure reads as bytes
  // per second.
  options.body = std::string(static_cast<std::size_t>(state.range(0)), 'x');
  const pivlo::services::NotificationIdentity identity{"pivlo", "io.pivlo.desktop", "Pivlo"};
  for (auto _ : state)
    benchmark::DoNotOptimize(pivlo::services::make_delivery_request(options, identity));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DeliveryRequest)->Arg(32)->Arg(4096)->Arg(1 << 20);

void BM_SignInCheck(benchmark::State& state) {
  const auto sign_in =
      *pivlo::url::parse("https://abc.supabase.co/auth/v1/authorize?provider=github");
  const auto page = *pivlo::url::parse("https://app.pivlo.io/projects/42?tab=notes");
  for (auto _ : state) {
    // Each iteration times one address that should match and one that should not, so a reported
    // time covers two checks.
    benchmark::DoNotOptimize(pivlo::app_lib::is_authorization_address(sign_in, "supabase.co"));
    benchmark::DoNotOptimize(pivlo::app_lib::is_authorization_address(page, "supabase.co"));
  }
}
BENCHMARK(BM_SignInCheck);

// What the navigation policy waits for before it cancels: fork, fork, exec.
void BM_StartDetachedLauncher(benchmark::State& state) {
  for (auto _ : state) {
    // `true` exits at once and ignores its address argument, so the time is mostly the process
    // starts; a failed start marks the benchmark as errored instead of aborting the run.
    auto started = pivlo::services::start_detached({"true", "https://example.com/"});
    if (!started) state.SkipWithError(started.error().c_str());
  }
}
// Pinned to 200 iterations because every iteration starts real processes, and the library would
// otherwise pick its own count by timing.
BENCHMARK(BM_StartDetachedLauncher)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
