// nlohmann/json vs RapidJSON vs Boost.JSON on the bridge's work: parsing a
// page's call body and serialising an answer, for a small and a large document.
// Before the timings it prints what each library says about a few bad inputs,
// since those messages reach the page verbatim.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <boost/json.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// A record like the ones pages send: strings, numbers, booleans, a nested object, an array.
nlohmann::json record(int i) {
  // A mix of value kinds; i × 0.125 is exact in binary, and the accented characters and escaped
  // quotes make every serialiser do string escaping.
  return {{"id", i},
          {"title", "Notification number " + std::to_string(i)},
          {"body", "The quick brown fox jumps over the lazy dog \u00e9\u00e8 \"quoted\""},
          {"ratio", i * 0.125},
          {"read", i % 2 == 0},
          {"tags", {"alpha", "beta", "gamma"}},
          {"meta", {{"created", 1700000000 + i}, {"author", nullptr}}}};
}

// Estimates the serialised size: 2 for the array's brackets, plus each record's dump and one for
// its separator. Records are added until the estimate reaches target, so the result lands just
// above target once the wrapping object is added.
std::string document_of_size(std::size_t target) {
  nlohmann::json items = nlohmann::json::array();
  std::size_t size = 2;
  for (int i = 0; size < target; ++i) {
    nlohmann::json r = record(i);
    size += r.dump().size() + 1;
    items.push_back(std::move(r));
  }
  return nlohmann::json{{"items", items}}.dump();
}

// Each document is built once, on first use. print_error_examples prints both sizes before the
// benchmarks start, so neither build is timed.
const std::string& small_doc() {
  static const std::string doc = document_of_size(1024);
  return doc;
}
const std::string& large_doc() {
  static const std::string doc = document_of_size(10 * 1024 * 1024);
  return doc;
}
// Argument 0 selects the small document and any other the large one.
const std::string& doc_for(const benchmark::State& state) {
  return state.range(0) == 0 ? small_doc() : large_doc();
}

void NlohmannParse(benchmark::State& state) {
  const std::string& doc = doc_for(state);
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(doc));
  // Bytes per iteration times iterations lets the library report throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
// The value is parsed once outside the loop, and the bytes actually written are counted, since
// each library's output can differ in length.
void NlohmannDump(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(doc_for(state));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = value.dump();
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void RapidParse(benchmark::State& state) {
  const std::string& doc = doc_for(state);
  for (auto _ : state) {
    // A new Document each iteration, so its allocation is timed along with the parse.
    rapidjson::Document d;
    d.Parse(doc.data(), doc.size());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
void RapidDump(benchmark::State& state) {
  rapidjson::Document d;
  const std::string& doc = doc_for(state);
  d.Parse(doc.data(), doc.size());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A fresh buffer and writer each iteration, so output allocation is timed as in the other two
    // dumps.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    bytes += buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BoostParse(benchmark::State& state) {
  const std::string& doc = doc_for(state);
  for (auto _ : state) benchmark::DoNotOptimize(boost::json::parse(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
void BoostDump(benchmark::State& state) {
  const boost::json::value value = boost::json::parse(doc_for(state));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = boost::json::serialize(value);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Arg 0: the ~1 KiB document; arg 1: the ~10 MiB one.
BENCHMARK(NlohmannParse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(RapidParse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BoostParse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(NlohmannDump)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(RapidDump)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BoostDump)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void print_error_examples() {
  const char* inputs[] = {"{\"a\":", "[1,2,]", "{'a':1}", "tru", "\"\xff\"", "{\"a\":1} x"};
  std::printf("documents: small %zu bytes, large %zu bytes\n", small_doc().size(),
              large_doc().size());
  for (const char* input : inputs) {
    // Each input is shown as a JSON string. The replace handler swaps invalid UTF-8 for a
    // replacement character instead of throwing, so every input can be printed.
    std::printf("input %s\n", nlohmann::json(input)
                                  .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace)
                                  .c_str());
    try {
      // nlohmann reports a bad input by throwing, RapidJSON through an error code and offset, and
      // Boost.JSON through error_code; each branch prints that library's own message.
      const auto parsed = nlohmann::json::parse(input);
      (void)parsed;
      std::printf("  nlohmann: accepted\n");
    } catch (const nlohmann::json::exception& e) {
      std::printf("  nlohmann: %s\n", e.what());
    }
    rapidjson::Document d;
    d.Parse(input);
    if (d.HasParseError())
      std::printf("  rapidjson: %s (offset %zu)\n", rapidjson::GetParseError_En(d.GetParseError()),
                  d.GetErrorOffset());
    else
      std::printf("  rapidjson: accepted\n");
    boost::system::error_code ec;
    (void)boost::json::parse(input, ec);
    std::printf("  boost.json: %s\n", ec ? ec.message().c_str() : "accepted");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // The examples are printed before the benchmark flags are read, so they appear on every run, and
  // they also build both documents.
  print_error_examples();
  benchmark::Initialize(&argc, argv);
  // Any argument the benchmark library does not recognise ends the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
