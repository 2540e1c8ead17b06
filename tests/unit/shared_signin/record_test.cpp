/*
 * Checks how a shared sign-in record is built, written as JSON and read back. Tables of inputs pin
 * the limits of make() and the exact set of texts that from_json() accepts or refuses, while
 * to_json() is compared byte for byte. The tests share only a constant token and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared_signin/record.h"

namespace ss = shared_signin;

namespace {

// Exactly the shortest length that make() accepts, so a test of another field fails for that field
// alone.
const std::string kToken = "abcdefghijklmnop";  // 16 bytes

TEST(SharedRecord, MakeUserIdRules) {
  // The rows sit on the limits: 1 and 64 characters pass, 0 and 65 fail. The last row is one
  // accented letter in UTF-8, refused because only ASCII letters, digits, "-" and "_" get through.
  struct Case {
    std::string user_id;
    bool ok;
  } cases[] = {
      {"u", true},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"", false},
      {"A-z_09", true},
      {"a.b", false},
      {"a b", false},
      {" a", false},
      {"\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ss::SharedRecord::make(c.user_id, kToken).has_value(), c.ok) << c.user_id;
  }
}

TEST(SharedRecord, MakeRefreshTokenRules) {
  // Lengths 15 and 4097 lie just outside the range. The rows with a bad character are padded to 16
  // bytes, such as 15 letters and a "%", so that only the character rule can refuse them.
  struct Case {
    std::string token;
    bool ok;
  } cases[] = {
      {std::string(15, 'a'), false},
      {std::string(16, 'a'), true},
      {std::string(4096, 'a'), true},
      {std::string(4097, 'a'), false},
      {"abcdefghijklmno ", false},
      {"abcdefghijklmno%", false},
      {"abcdefghijklmno,", false},
      {"abcdefghijklmn\xc3\xa9", false},
      {"+-./=_~abcdefghi", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ss::SharedRecord::make("user", c.token).has_value(), c.ok) << c.token;
  }
}

TEST(SharedRecord, MakeStampsNowAndVersionOne) {
  const auto before = ss::now_millis();
  auto r = ss::SharedRecord::make("user", kToken);
  const auto after = ss::now_millis();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->v, 1);
  EXPECT_EQ(r->user_id, "user");
  EXPECT_EQ(r->refresh_token, kToken);
  // The stamp cannot be predicted, so it is bracketed by two readings of the same clock.
  EXPECT_GE(r->updated_at, before);
  EXPECT_LE(r->updated_at, after);
}

TEST(SharedRecord, TokenCharset) {
  // Empty passes because this function judges characters only; the length rule is applied by
  // make().
  EXPECT_TRUE(ss::token_charset_ok(""));
  EXPECT_TRUE(ss::token_charset_ok("AZaz09+-./=_~"));
  // The zero byte is built with a count because a plain "\0" literal would convert to an empty
  // string, which the check accepts.
  const std::string bad_bytes[] = {" ", "%", ",", "\"", "\\", "\x7f", std::string(1, '\0'), "\xc3\xa9", "!", "*"};
  for (const auto& bad : bad_bytes) {
    // The leading "a" puts the bad byte second, so a check that looks at the first byte only, or
    // stops at a zero byte, would be caught.
    EXPECT_FALSE(ss::token_charset_ok("a" + bad)) << bad;
  }
}

TEST(SharedRecord, ToJsonExactBytes) {
  // Filled in directly, which bypasses the rules of make(); that is how a negative time and,
  // below, a one-letter token get in.
  ss::SharedRecord r{1, "user-1", "abc+/=abcdefghijk", -42};
  EXPECT_EQ(r.to_json(), R"({"v":1,"user_id":"user-1","refresh_token":"abc+/=abcdefghijk","updated_at":-42})");
  ss::SharedRecord odd{1, "a\"\\/\b\t\n\f\r\x01\x1f\xc3\xa9", "x", 0};
  EXPECT_EQ(odd.to_json(),
            "{\"v\":1,\"user_id\":\"a\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\xc3\xa9\",\"refresh_token\":\"x\","
            "\"updated_at\":0}");
}

TEST(SharedRecord, JsonRoundTrip) {
  // The longest token allowed, so the round trip also covers the upper limit.
  auto r = ss::SharedRecord::make("user_1", std::string(4096, '~'));
  ASSERT_TRUE(r);
  const auto text = r->to_json();
  // The text must stay on one line, without a newline inside or at the end.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // Compares whole records, so the time stamp has to survive as well.
  EXPECT_EQ(ss::SharedRecord::from_json(text), r);
}

TEST(SharedRecord, FromJsonAccepted) {
  // Keys may come in any order, a missing time reads as 0, and unknown keys are skipped even when
  // they repeat or hold nested values. Escapes are decoded in names and values alike. The array
  // form gives the same fields by position: version, user, token, then an optional time.
  struct Case {
    const char* text;
    std::int64_t updated_at;
  } cases[] = {
      {R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop","updated_at":7})", 7},
      {R"({"updated_at":8,"refresh_token":"abcdefghijklmnop","user_id":"u","v":1})", 8},
      {R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop"})", 0},
      {R"({"v":1,"x":[1,{"v":2,"v":3}],"x":null,"user_id":"u","refresh_token":"abcdefghijklmnop","y":1.5})", 0},
      {R"( {"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop"})" "\n", 0},
      {"\t\r\n{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"abcdefghijklmnop\"} \t\r\n", 0},
      {R"({"v":1,"user_id":"\u0075","refresh_token":"abcdefghijklmnop"})", 0},
      {R"({"\u0076":1,"user_id":"u","refresh_token":"abcdefghijklmnop"})", 0},
      {R"([1,"u","abcdefghijklmnop"])", 0},
      {R"([1,"u","abcdefghijklmnop",-9223372036854775808])", INT64_MIN},
      {R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop","updated_at":9223372036854775807})", INT64_MAX},
      {R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop","updated_at":-0})", 0},
  };
  for (const auto& c : cases) {
    auto r = ss::SharedRecord::from_json(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->v, 1);
    EXPECT_EQ(r->user_id, "u");
    EXPECT_EQ(r->refresh_token, "abcdefghijklmnop");
    // The other fields are equal in every row, so the time is the one value the table has to
    // carry.
    EXPECT_EQ(r->updated_at, c.updated_at) << c.text;
  }
}

TEST(SharedRecord, FromJsonRefused) {
  // Values must have the exact type: 1.0 and 1e0 equal 1 but are refused, and a null time is not
  // the same as a missing one. Known keys may not repeat, unlike unknown ones. 9223372036854775808
  // is one above the largest 64-bit value. Nothing but JSON white space may surround the text, and
  // a form feed is not that. Arrays need three or four elements.
  const char* cases[] = {
      "",
      " ",
      "{}",
      "null",
      "true",
      "1",
      R"("text")",
      R"({"v":2,"user_id":"u","refresh_token":"abcdefghijklmnop"})",
      R"({"v":0,"user_id":"u","refresh_token":"abcdefghijklmnop"})",
      R"({"v":256,"user_id":"u","refresh_token":"abcdefghijklmnop"})",
      R"({"v":-1,"user_id":"u","refresh_token":"abcdefghijklmnop"})",
      R"({"v":1.0,"user_id":"u","refresh_token":"abcdefghijklmnop"})",
      R"({"v":1e0,"user_id":"u","refresh_token":"abcdefghijklmnop"})",
      R"({"v":"1","user_id":"u","refresh_token":"abcdefghijklmnop"})",
      R"({"v":true,"user_id":"u","refresh_token":"abcdefghijklmnop"})",
      R"({"v":1,"user_id":"u","user_id":"u","refresh_token":"abcdefghijklmnop"})",
      R"({"v":1,"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop"})",
      R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop","updated_at":1,"updated_at":1})",
      R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop","updated_at":9223372036854775808})",
      R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop","updated_at":1.5})",
      R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop","updated_at":null})",
      R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop","updated_at":"1"})",
      R"({"v":1,"user_id":"u"})",
      R"({"user_id":"u","refresh_token":"abcdefghijklmnop"})",
      R"({"v":1,"user_id":1,"refresh_token":"abcdefghijklmnop"})",
      R"({"v":1,"user_id":["u"],"refresh_token":"abcdefghijklmnop"})",
      R"({"v":1,"user_id":{},"refresh_token":"abcdefghijklmnop"})",
      R"({"v":1,"user_id":"u.x","refresh_token":"abcdefghijklmnop"})",
      R"({"v":1,"user_id":"u","refresh_token":"short"})",
      R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmno%"})",
      R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop"}{})",
      R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop"} 1)",
      R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop"}x)",
      R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop"},)",
      "\f{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"abcdefghijklmnop\"}",
      R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmnop",})",
      R"({'v':1})",
      R"([1,"u"])",
      R"([1,"u","abcdefghijklmnop",1,2])",
      R"([1,"u","abcdefghijklmnop",1.5])",
      R"([1,"u",["abcdefghijklmnop"]])",
      R"([2,"u","abcdefghijklmnop"])",
      R"([])",
      "{\"v\":1,\"user_id\":\"u\xff\",\"refresh_token\":\"abcdefghijklmnop\"}",
      "\xEF\xBB\xBF{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"abcdefghijklmnop\"}",  // byte order mark
  };
  for (const char* text : cases) {
    // Rows such as "u.x" or "short" are well-formed JSON, so reading must apply the same rules as
    // make() and not just parse.
    EXPECT_FALSE(ss::SharedRecord::from_json(text).has_value()) << text;
  }
}

TEST(SharedRecord, NowMillisIsWallClock) {
  const auto now = ss::now_millis();
  // The bounds catch a wrong unit or clock: seconds would come out a thousand times too small,
  // microseconds a thousand times too large, and time since boot far too low.
  EXPECT_GT(now, 1'600'000'000'000);
  EXPECT_LT(now, 5'000'000'000'000);
}

}  // namespace
