// Replays the committed fuzz corpus through the fuzz target's round-trip check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../../../fuzz/url/idempotence.h"

namespace {

TEST(FuzzCorpus, EveryFileRoundTrips) {
  const std::filesystem::path dir = std::filesystem::path(TEST_SOURCE_DIR) / "fuzz/url/corpus";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    // Binary mode keeps the bytes unchanged, and the extra parentheses stop this from being read
    // as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto problem = weburl::fuzz::check_round_trip(bytes);
    // The message is built only when the check fails, so `problem` is dereferenced only when it
    // holds a value.
    EXPECT_FALSE(problem.has_value()) << entry.path().filename() << ": " << *problem;
    ++replayed;
  }
  // An empty directory would otherwise pass without checking anything.
  EXPECT_GT(replayed, 0);
}

}  // namespace
