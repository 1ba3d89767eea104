// Parse + href of the addresses in inputs.json, one benchmark per address and
// one over the whole list (the figure run.sh compares with Node's URL).
//
// `url_bench --repeat=N` instead parses the whole list N times and exits: run it
// under `valgrind --tool=callgrind` with two values of N, and the difference of
// the instruction counts divided by the addresses parsed is the cost of one
// address, repeatable on a busy machine where times are not.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "url/url.h"

namespace {

struct Case {
  std::string name;
  std::string input;
  bool relative = false;
};

struct Inputs {
  std::string base_text;
  pivlo::url::Url base;
  std::vector<Case> cases;
};

std::optional<Inputs> load_inputs() {
  try {
    std::ifstream file(PIVLO_URL_BENCH_INPUTS);
    const auto data = nlohmann::json::parse(file);
    const auto base_text = data.at("base").get<std::string>();
    auto base = pivlo::url::parse(base_text);
    if (!base) return std::nullopt;
    Inputs inputs{base_text, std::move(*base), {}};
    for (const auto& c : data.at("cases")) {
      inputs.cases.push_back({c.at("name").get<std::string>(), c.at("input").get<std::string>(),
                              c.value("relative", false)});
    }
    return inputs;
  } catch (const nlohmann::json::exception& e) {
    std::cerr << "inputs.json: " << e.what() << '\n';
    return std::nullopt;
  }
}

// Relative addresses are resolved against the base text, parsing it each
// time, which is the work Node's new URL(input, base) does too.
std::size_t parse_and_serialise(const Case& c, const std::string& base) {
  const auto url =
      c.relative ? pivlo::url::parse(c.input, std::string_view(base)) : pivlo::url::parse(c.input);
  return url ? url->href().size() : 0;
}

// The same against a base parsed once, as the app resolves against its page.
std::size_t parse_against_parsed_base(const Case& c, const pivlo::url::Url& base) {
  const auto url = pivlo::url::parse(c.input, &base);
  return url ? url->href().size() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  static const auto inputs = load_inputs();
  if (!inputs) return 1;
  if (argc == 2 && std::string_view(argv[1]).starts_with("--repeat=")) {
    const long repeat = std::strtol(argv[1] + 9, nullptr, 10);
    std::size_t total = 0;
    for (long i = 0; i < repeat; ++i)
      for (const auto& c : inputs->cases) total += parse_and_serialise(c, inputs->base_text);
    std::cout << total << '\n';
    return 0;
  }
  for (const auto& c : inputs->cases) {
    if (parse_and_serialise(c, inputs->base_text) == 0) {
      std::cerr << c.name << " does not parse\n";
      return 1;
    }
    benchmark::RegisterBenchmark(("parse_href/" + c.name).c_str(), [&c](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(parse_and_serialise(c, inputs->base_text));
    });
    if (c.relative) {
      benchmark::RegisterBenchmark(
          ("parse_href_parsed_base/" + c.name).c_str(), [&c](benchmark::State& state) {
            for (auto _ : state) {
              benchmark::DoNotOptimize(parse_against_parsed_base(c, inputs->base));
            }
          });
    }
  }
  benchmark::RegisterBenchmark("parse_href/all_inputs", [](benchmark::State& state) {
    for (auto _ : state) {
      for (const auto& c : inputs->cases) {
        benchmark::DoNotOptimize(parse_and_serialise(c, inputs->base_text));
      }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs->cases.size()));
  });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
