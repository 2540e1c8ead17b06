// Parses lists of typical addresses; the per_url counter (time per address) is the
// figure to quote. The baseline/... rows run the parser of WEBURL_BASELINE_REVISION on the
// same lists in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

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

const std::vector<std::string> kRelative = {
    "../assets/app.js", "/api/v1/tables?x=1", "#top", "?page=2",
};

}  // namespace

// The loops of cases.cpp, one set per parser.
struct Side {
  const char* name;
  void (*parse_all)(benchmark::State&, const std::vector<std::string>&);
  void (*parse_and_serialise)(benchmark::State&, const std::vector<std::string>&);
  void (*relative)(benchmark::State&, const std::vector<std::string>&);
};

#define DECLARE_SIDE(side)                                                      \
  namespace side {                                                              \
  void parse_all(benchmark::State&, const std::vector<std::string>&);           \
  void parse_and_serialise(benchmark::State&, const std::vector<std::string>&); \
  void relative(benchmark::State&, const std::vector<std::string>&);            \
  }

DECLARE_SIDE(now)
#ifdef WITH_BASELINE
DECLARE_SIDE(baseline)
#endif

int main(int argc, char** argv) {
  const Side sides[] = {
      {"now", now::parse_all, now::parse_and_serialise, now::relative},
#ifdef WITH_BASELINE
      {"baseline", baseline::parse_all, baseline::parse_and_serialise, baseline::relative},
#endif
  };
  // With --benchmark_repetitions, "min" is the figure least disturbed by other work on the machine.
  const auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  for (const auto& side : sides) {
    const std::string prefix = std::string(side.name) + "/";
    for (auto* registered : {
             benchmark::RegisterBenchmark((prefix + "panel").c_str(), side.parse_all, kPanel),
             benchmark::RegisterBenchmark((prefix + "handoff").c_str(), side.parse_all, kHandoff),
             benchmark::RegisterBenchmark((prefix + "idn").c_str(), side.parse_all, kIdn),
             benchmark::RegisterBenchmark((prefix + "ip").c_str(), side.parse_all, kIp),
             benchmark::RegisterBenchmark((prefix + "panel_href").c_str(), side.parse_and_serialise, kPanel),
             benchmark::RegisterBenchmark((prefix + "relative").c_str(), side.relative, kRelative),
         }) {
      registered->ComputeStatistics("min", least);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
