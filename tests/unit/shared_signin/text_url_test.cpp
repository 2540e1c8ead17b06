/*
 * Runs tables of inputs and expected outputs through white space trimming, percent encoding and
 * next-path normalisation, then checks the address handoff_url assembles from a ticket and a path.
 * The last test ties the earlier ones together, since both parts must arrive encoded inside the
 * query.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared_signin/settings.h"
#include "shared_signin/text.h"
#include "shared_signin/url/handoff.h"

namespace ss = shared_signin;

namespace {

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
  // Literals are split before the letter a because a hex escape swallows the hex digits after it.
  // A lone \xff is not valid UTF-8 and must be kept while the space beside it goes.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a \r\n", "a"},
      {"\xc2\x85\xc2\xa0" "a" "\xe3\x80\x80", "a"},            // U+0085, U+00A0, U+3000
      {"\xe2\x80\x80\xe2\x80\x8a" "a" "\xe2\x80\xa8\xe2\x80\xa9", "a"},  // U+2000, U+200A, U+2028, U+2029
      {"\xe1\x9a\x80" "a" "\xe2\x80\xaf\xe2\x81\x9f", "a"},    // U+1680, U+202F, U+205F
      {"\xe2\x80\x8b" "a", "\xe2\x80\x8b" "a"},               // U+200B is not white space
      {"a\xff ", "a\xff"},
      {" \xff", "\xff"},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ss::trim_white_space(c.in), c.out) << c.in;
  }
}

TEST(PercentEncode, Table) {
  // The fields are std::string because the last row holds a zero byte, which needs an explicit
  // length of 2.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a b/c", "a%20b%2Fc"},
      {"100%", "100%25"},
      {"A-z_0.9~", "A-z_0.9~"},
      {"\xc3\xa9", "%C3%A9"},
      {"/app/dbconsole?standalone=1&sv=1.1.0.12", "%2Fapp%2Fdbconsole%3Fstandalone%3D1%26sv%3D1.1.0.12"},
      {"", ""},
      {"+/=%", "%2B%2F%3D%25"},
      {std::string("\0\x7f", 2), "%00%7F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ss::percent_encode_component(c.in), c.out) << c.in;
  }
}

TEST(NormalizeNextPath, Table) {
  // Text before the first slash is dropped and leading slashes collapse to one, so no result
  // starts with two slashes, which a browser would read as a host. Inner double slashes, dot
  // segments and %2F pass unchanged.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  /app/dbconsole?standalone=1&sv=1.1.0.12  ", "/app/dbconsole?standalone=1&sv=1.1.0.12"},
      {"https://app.velka.ir/app?x=1", "/app?x=1"},
      {"https://app.velka.ir?x=1", "/?x=1"},
      {"https://app.velka.ir", "/"},
      {"dashboard/x", "/x"},
      {"?q=1", "/?q=1"},
      {"#top", "/#top"},
      {"", "/"},
      {"app", "/"},
      {"///a", "/a"},
      {"//", "/"},
      {"/", "/"},
      {"/a//b", "/a//b"},
      {"/p?u=https://evil.example/c", "/c"},
      {"https://h//x", "/x"},
      {"\xc2\xa0/a\xe3\x80\x80", "/a"},
      {"/a/../b%2F", "/a/../b%2F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ss::normalize_next_path(c.in), c.out) << c.in;
  }
}

TEST(HandoffUrl, Assembles) {
  EXPECT_EQ(ss::handoff_url("", "/"), std::string(ss::PLATFORM_ORIGIN) + "/api/sso/session?ticket=&next=%2F");
  EXPECT_EQ(ss::handoff_url("ab+/=~cd", "/app?x=1&y"),
            std::string(ss::PLATFORM_ORIGIN) + "/api/sso/session?ticket=ab%2B%2F%3D~cd&next=%2Fapp%3Fx%3D1%26y");
}

}  // namespace
