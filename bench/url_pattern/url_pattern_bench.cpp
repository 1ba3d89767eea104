// The access check matches the page's URL against the production-origin
// pattern on remote calls; these figures say what one check costs.
#include <benchmark/benchmark.h>

#include <vector>

#include "access/grant_resolution.h"
#include "url/url_pattern.h"

namespace {

using pivlo::url::Url;
using pivlo::url::UrlPattern;

const std::vector<std::string> kPages = {
    "https://app.pivlo.io/",
    "https://app.pivlo.io/projects/8f14e45f/board?view=kanban&filter=mine",
    "https://app.pivlo.io/settings/notifications#email",
    "https://app.pivlo.io/auth/callback?code=4f2a9c&state=xyz#access_token=abc.def.ghi",
    "http://app.pivlo.io/",                     // wrong scheme
    "https://evil.example/?next=app.pivlo.io",  // wrong host
};

// Compiled by access control's own step from the remote grant's text for the production host:
// scheme and host, everything else "*".
UrlPattern production_origin() {
  return *pivlo::access::compile_remote_pattern("https://app.pivlo.io");
}

void BM_TestString(benchmark::State& state) {
  const UrlPattern pattern = production_origin();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pattern.test(kPages[i++ % kPages.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TestString);

// Matching alone, the URL already parsed (the access check holds a parsed URL).
void BM_TestParsedUrl(benchmark::State& state) {
  const UrlPattern pattern = production_origin();
  std::vector<Url> urls;
  for (const auto& page : kPages) urls.push_back(*pivlo::url::parse(page));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pattern.test(urls[i++ % urls.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TestParsedUrl);

void BM_ExecWithGroups(benchmark::State& state) {
  const UrlPattern pattern =
      *UrlPattern::create("https://app.pivlo.io/projects/:id/:view?*", std::nullopt);
  for (auto _ : state) {
    benchmark::DoNotOptimize(pattern.exec(kPages[1]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExecWithGroups);

// Done once at start-up; shown for scale.
void BM_CreateProductionOrigin(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(production_origin());
  }
}
BENCHMARK(BM_CreateProductionOrigin);

}  // namespace

BENCHMARK_MAIN();
