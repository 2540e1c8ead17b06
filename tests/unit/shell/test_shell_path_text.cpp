/*
 * Checks the path functions against tables of inputs and exact outputs. One table sends each path
 * through five functions, one covers the suffix argument of basename, and one gives the same parts
 * to join and resolve so that their differences show side by side. The base directory is passed to
 * resolve as an argument, so the results do not hang on where the test runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../shell/src/path_text.h"

namespace {

using namespace shell::path_text;

// Bytes that are not UTF-8 (a lone continuation byte, an overlong start) pass through.
const std::string BAD = "caf\xe9/\x80\xff";

struct OnePath {
  std::string path;
  std::string normalized, dir, base, ext;
  bool absolute;
};

TEST(PathText, SinglePathFunctionsFollowPosixRules) {
  // Columns follow the field order of OnePath. Normalizing keeps one trailing slash and drops `..`
  // at the root, but keeps it at the front of a relative path: `a/../../b` becomes `../b`. dirname
  // does not normalize: `a/./b/../c` gives `a/./b/..`. An extension starts at the last dot unless
  // that dot begins the name, so `.bashrc` has none and `.b.c` has `.c`.
  const std::vector<OnePath> cases = {
      {"", ".", ".", "", "", false},
      {"/", "/", "/", "", "", true},
      {"//", "/", "/", "", "", true},
      {".", ".", ".", ".", "", false},
      {"..", "..", ".", "..", "", false},
      {"./", "./", ".", ".", "", false},
      {"a", "a", ".", "a", "", false},
      {"a/", "a/", ".", "a", "", false},
      {"/a", "/a", "/", "a", "", true},
      {"/a/b/", "/a/b/", "/a", "b", "", true},
      {"/a//b///", "/a/b/", "/a", "b", "", true},
      {"a/./b/../c", "a/c", "a/./b/..", "c", "", false},
      {"../../a", "../../a", "../..", "a", "", false},
      {"a/../../b", "../b", "a/../..", "b", "", false},
      {"/../a/..", "/", "/../a", "..", "", true},
      {"/a/b.txt", "/a/b.txt", "/a", "b.txt", ".txt", true},
      {"/a/b.tar.gz/", "/a/b.tar.gz/", "/a", "b.tar.gz", ".gz", true},
      {".bashrc", ".bashrc", ".", ".bashrc", "", false},
      {"a/.b.c", "a/.b.c", "a", ".b.c", ".c", false},
      {"file.", "file.", ".", "file.", ".", false},
      {"x/..", ".", "x", "..", "", false},
      {"x/../", "./", "x", "..", "", false},
      {BAD, BAD, "caf\xe9", "\x80\xff", "", false},
      {"/\xff.\xfe/../\x80.\x81", "/\x80.\x81", "/\xff.\xfe/..", "\x80.\x81", ".\x81", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("path: " + c.path);
    EXPECT_EQ(normalize(c.path), c.normalized);
    EXPECT_EQ(dirname(c.path), c.dir);
    EXPECT_EQ(basename(c.path), c.base);
    EXPECT_EQ(extname(c.path), c.ext);
    EXPECT_EQ(is_absolute(c.path), c.absolute);
  }
}

TEST(PathText, BasenameDropsASuffixOnlyWhenSomethingIsLeft) {
  // A suffix equal to the whole name is kept, as in `.txt` with `.txt`; otherwise the base would
  // be empty. Trailing slashes go before the suffix is compared.
  const std::vector<std::vector<std::string>> cases = {
      // path, suffix, base
      {"/a/b.txt", ".txt", "b"},
      {"/a/b.txt/", ".txt", "b"},
      {"/a/.txt", ".txt", ".txt"},
      {"/a/b.txt", "b.txt", "b.txt"},
      {"/a/b.txt", ".png", "b.txt"},
      {"/a/b.txt", "", "b.txt"},
      {"/", ".txt", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(basename(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

struct ManyPaths {
  std::vector<std::string> parts;
  std::string joined, resolved;  // resolved against /home/u/work
};

TEST(PathText, JoinAndResolve) {
  // join treats a later absolute part as ordinary text, while resolve starts again from it: `/x`,
  // `y`, `/z`, `w` give `/x/y/z/w` and `/z/w`. Empty parts add nothing, and resolve drops the
  // trailing slash that join keeps.
  const std::vector<ManyPaths> cases = {
      {{}, ".", "/home/u/work"},
      {{""}, ".", "/home/u/work"},
      {{"", ""}, ".", "/home/u/work"},
      {{"a", "b"}, "a/b", "/home/u/work/a/b"},
      {{"a/", "/b/"}, "a/b/", "/b"},
      {{"a", "", "b/"}, "a/b/", "/home/u/work/a/b"},
      {{"/a", "..", "..", ".."}, "/", "/"},
      {{"a", "..", ".."}, "..", "/home/u"},
      {{"/x", "y", "/z", "w"}, "/x/y/z/w", "/z/w"},
      {{"..", "a"}, "../a", "/home/u/a"},
      {{"/", ""}, "/", "/"},
      {{".", "./"}, "./", "/home/u/work"},
      {{"a\xff", "\x80"}, "a\xff/\x80", "/home/u/work/a\xff/\x80"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets make empty parts visible in the trace: `a` and an empty part show as `[a][]`.
    for (const auto& part : c.parts) shown += "[" + part + "]";
    SCOPED_TRACE("parts: " + shown);
    EXPECT_EQ(join(c.parts), c.joined);
    EXPECT_EQ(resolve(c.parts, "/home/u/work"), c.resolved);
  }
}

}  // namespace
