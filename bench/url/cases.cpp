// The measured loops, compiled once against today's parser (BENCH_SIDE=now) and, when the
// baseline is built, once more against the old one (BENCH_SIDE=baseline, its namespace renamed).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "weburl/url.h"

namespace BENCH_SIDE {

namespace {

void count_per_url(benchmark::State& state, std::size_t urls) {
  state.counters["per_url"] = benchmark::Counter(
      static_cast<double>(urls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

void parse_all(benchmark::State& state, const std::vector<std::string>& urls) {
  for (auto _ : state) {
    for (const auto& text : urls) {
      auto url = weburl::parse(text);
      benchmark::DoNotOptimize(url);
    }
  }
  count_per_url(state, urls.size());
}

void parse_and_serialise(benchmark::State& state, const std::vector<std::string>& urls) {
  for (auto _ : state) {
    for (const auto& text : urls) {
      auto href = weburl::parse(text)->href();
      benchmark::DoNotOptimize(href);
    }
  }
  count_per_url(state, urls.size());
}

void relative(benchmark::State& state, const std::vector<std::string>& inputs) {
  const auto base = weburl::parse("https://app.velka.ir/app/dbconsole?standalone=1");
  for (auto _ : state) {
    for (const auto& text : inputs) {
      auto url = weburl::parse(text, &*base);
      benchmark::DoNotOptimize(url);
    }
  }
  count_per_url(state, inputs.size());
}

}  // namespace BENCH_SIDE
