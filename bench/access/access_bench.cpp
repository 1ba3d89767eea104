// Cost of the access check per page call, and of building the tables at start-up.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "access/access_authority.h"
#include "access/grant_resolution.h"

namespace {

using namespace pivlo;

// Benchmarks run on fixed literals, so a parse failure means the setup itself is broken; the
// process stops with the text rather than timing anything.
url::Url must_parse(const char* text) {
  auto u = url::parse(text);
  if (!u) {
    std::cerr << "cannot parse " << text << "\n";
    std::abort();
  }
  return *u;
}

// Resolves the tables for the production address, the same input for every fixture. A resolution
// error is printed and aborts, so no figure is produced from a half-built authority.
access::AccessTables app_tables() {
  auto tables = access::resolve_grant_tables(must_parse("https://app.pivlo.io/"));
  if (!tables) {
    std::cerr << tables.error() << "\n";
    std::abort();
  }
  return std::move(*tables);
}

struct Fixture {
  explicit Fixture(const char* frontend)
      : authority(app_tables(), must_parse(frontend),
                  access::AccessAuthority::shell_content_address(), registry) {}
  const access::CustomSchemeRegistry registry{"ipc", "shell"};  // as the application has it
  // Members initialise in declaration order, so registry is already built when the constructor
  // passes it here; moving this member above registry would hand the authority an unconstructed
  // registry.
  access::AccessAuthority authority;
};

// Release build: the hosted app is the frontend, so its calls are local.
Fixture& release() {
  // A function-local static is built on first use. release() is evaluated as an argument before
  // run_decide enters its timed loop, so building the tables is never timed, and every benchmark
  // using it shares one instance.
  static Fixture f("https://app.pivlo.io/");
  return f;
}
// Frontend elsewhere: the production host goes through its URL pattern.
Fixture& remote() {
  static Fixture f("http://localhost:5173/");
  return f;
}

// Checks the decision once before timing. If it is not the expected kind, the benchmark is marked
// as an error and skipped, so a wrongly configured fixture cannot report a time.
void run_decide(benchmark::State& state, Fixture& f, const char* command, const char* call_url,
                bool expect_admitted) {
  const url::Url u = must_parse(call_url);
  if (std::holds_alternative<access::Admitted>(f.authority.decide(command, "main", "main", u)) !=
      expect_admitted) {
    state.SkipWithError("unexpected decision");
    return;
  }
  for (auto _ : state) {
    auto decision = f.authority.decide(command, "main", "main", u);
    benchmark::DoNotOptimize(decision);
  }
}

void BM_DecideLocalGranted(benchmark::State& state) {
  run_decide(state, release(), "plugin:notification|notify", "https://app.pivlo.io/board", true);
}
// The remote fixture's frontend is on another host, so a call from the production address with a
// query and a fragment must be admitted through the URL pattern.
void BM_DecideRemoteThroughPattern(benchmark::State& state) {
  run_decide(state, remote(), "plugin:notification|notify", "https://app.pivlo.io/board?x=1#y",
             true);
}
void BM_DecideRemoteNoMatch(benchmark::State& state) {
  run_decide(state, remote(), "plugin:notification|notify", "https://evil.example/", false);
}
// The same check is expected to refuse this plugin command from the frontend's own address.
void BM_DecideRefusedUnknown(benchmark::State& state) {
  run_decide(state, release(), "plugin:opener|open_url", "https://app.pivlo.io/", false);
}
// A command without a plugin prefix is expected to be admitted.
void BM_DecideAppCommandBypass(benchmark::State& state) {
  run_decide(state, release(), "greet", "https://app.pivlo.io/", true);
}

// Starts from an origin that is already classified, so only grant resolution is timed.
void BM_ResolveGrantsLocal(benchmark::State& state) {
  const access::CallOrigin origin = access::LocalCall{};
  for (auto _ : state) {
    auto grants = release().authority.resolve_grants("plugin:window|title", "main", "main", origin);
    benchmark::DoNotOptimize(grants);
  }
}

void BM_ClassifyRemote(benchmark::State& state) {
  const url::Url u = must_parse("https://evil.example/page");
  for (auto _ : state) {
    auto origin = release().authority.classify_call_origin(u);
    benchmark::DoNotOptimize(origin);
  }
}

// The pattern is compiled once, outside the loop, so only matching against the long label is
// timed.
void BM_GlobWildcard(benchmark::State& state) {
  const auto glob = access::Glob::compile("w[0-9]*-?ain");
  for (auto _ : state) benchmark::DoNotOptimize(glob->matches("w1-some-long-label-main"));
}

void BM_ResolveGrantTables(benchmark::State& state) {
  const url::Url production = must_parse("https://app.pivlo.io/");
  for (auto _ : state) {
    auto tables = access::resolve_grant_tables(production);
    benchmark::DoNotOptimize(tables);
  }
}

BENCHMARK(BM_DecideLocalGranted);
BENCHMARK(BM_DecideRemoteThroughPattern);
BENCHMARK(BM_DecideRemoteNoMatch);
BENCHMARK(BM_DecideRefusedUnknown);
BENCHMARK(BM_DecideAppCommandBypass);
BENCHMARK(BM_ResolveGrantsLocal);
BENCHMARK(BM_ClassifyRemote);
BENCHMARK(BM_GlobWildcard);
// Building whole tables takes far longer than a single check, so this figure is reported in
// microseconds.
BENCHMARK(BM_ResolveGrantTables)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
