// libFuzzer target: any input that parses must serialise to an href that parses
// again to the same href. The first bytes up to a NUL, when present, form a base.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "idempotence.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto problem = weburl::fuzz::check_round_trip(bytes)) {
    std::fprintf(stderr, "round trip broken: %s\n", problem->c_str());
    std::abort();
  }
  return 0;
}
