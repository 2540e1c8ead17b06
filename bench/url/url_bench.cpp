// Parses lists of typical addresses; the per_url counter (time per address) is the
// figure to quote.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "weburl/url.h"

namespace {

const std::vector<std::string> kPanel = {
    "https://app.velka.ir/app/dbconsole?standalone=1&sv=1.1.0.12",
    "https://app.velka.ir/app/dbconsole",
    "HTTPS://App.Velka.ir:8443/app/dbconsole?standalone=1#tables",
    "https://play.velka.ir/",
    "https://a.b.velka.ir/x/y/../z?q=1",
};

const std::vector<std::string> kHandoff = {
    "https://app.velka.ir/api/sso/session?ticket=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk&next=%2Fapp%2Fdbconsole%3Fstandalone%3D1",
    "https://play.velka.ir/api/sso/session?ticket=abc123&next=%2F",
    "https://app.velka.ir/api/sso/session?ticket=t%2B%2F%3D&next=%2Fapp%2Fdbconsole%23top",
};

const std::vector<std::string> kIdn = {
    "https://b\xc3\xbc" "cher.de/",
    "https://\xd8\xa7\xdb\x8c\xd8\xb1\xd8\xa7\xd9\x86.ir/\xd8\xb5\xd9\x81\xd8\xad\xd9\x87",
    "https://xn--mgba3a4f16a.ir/",
};

const std::vector<std::string> kIp = {
    "http://[2001:db8::1]:8080/path",
    "https://[::ffff:192.168.0.1]/",
    "http://127.0.0.1:8443/app",
    "http://0x7f.1/",
};

void count_per_url(benchmark::State& state, std::size_t urls) {
  state.counters["per_url"] = benchmark::Counter(
      static_cast<double>(urls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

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

void relative(benchmark::State& state) {
  const auto base = weburl::parse("https://app.velka.ir/app/dbconsole?standalone=1");
  const std::vector<std::string> inputs = {"../assets/app.js", "/api/v1/tables?x=1", "#top", "?page=2"};
  for (auto _ : state) {
    for (const auto& text : inputs) {
      auto url = weburl::parse(text, &*base);
      benchmark::DoNotOptimize(url);
    }
  }
  count_per_url(state, inputs.size());
}

}  // namespace

BENCHMARK_CAPTURE(parse_all, panel, kPanel);
BENCHMARK_CAPTURE(parse_all, handoff, kHandoff);
BENCHMARK_CAPTURE(parse_all, idn, kIdn);
BENCHMARK_CAPTURE(parse_all, ip, kIp);
BENCHMARK_CAPTURE(parse_and_serialise, panel, kPanel);
BENCHMARK(relative);

BENCHMARK_MAIN();
