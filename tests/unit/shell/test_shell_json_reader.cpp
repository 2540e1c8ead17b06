// The arguments reader against Json::parse: same values, same types, same failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../../shell/src/json_reader.h"

namespace {

using shell::Json;

std::optional<Json> reference(std::string_view text) {
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// Equal values with the same number kinds (== alone takes 1 and 1.0 as equal).
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !same(ia.value(), ib.value())) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_number_float()) {
    double x = a.get<double>(), y = b.get<double>();
    return std::memcmp(&x, &y, sizeof x) == 0;  // tells -0.0 from 0.0
  }
  return a == b;
}

void expect_like_reference(std::string_view text) {
  auto expected = reference(text);
  auto got = shell::read_json(text);
  ASSERT_EQ(expected.has_value(), got.has_value()) << "text: " << text;
  if (expected) {
    EXPECT_TRUE(same(*expected, *got)) << "text: " << text << "\nexpected " << expected->dump() << "\ngot "
                                       << got->dump();
  }
  // The fast path never takes a text the reference refuses, nor gives another value.
  auto fast = shell::read_json_fast(text);
  if (fast) {
    ASSERT_TRUE(expected.has_value()) << "fast path took an invalid text: " << text;
    EXPECT_TRUE(same(*expected, *fast)) << "text: " << text;
  }
}

struct Case {
  std::string text;
  bool valid;
  bool fast;  // taken by the fast path (false: left to Json::parse or invalid)
};

std::vector<Case> cases() {
  using namespace std::string_literals;
  return {
      // Plain values and white space.
      {"{}", true, true},
      {" \t\r\n{ \"a\" : [ 1 , true , false , null ] }\n ", true, true},
      {"[]", true, true},
      {"\"\"", true, true},
      {"null", true, true},
      {"nul", false, false},
      {"truex", false, false},
      {"{\"a\":1,}", false, false},
      {"[1,]", false, false},
      {"{\"a\" 1}", false, false},
      {"{a:1}", false, false},
      {"{} {}", false, false},
      {"", false, false},
      {"  ", false, false},
      {"{\"a\":1", false, false},
      // Escapes.
      {R"(["\" \\ \/ \b \f \n \r \t"])", true, true},
      {R"(["\u0041\u00e9\u4E2D"])", true, true},
      {R"(["\u0000"])", true, true},
      {R"(["\x41"])", false, false},
      {R"(["\u12"])", false, false},
      {R"(["\u12G4"])", false, false},
      {R"(["\)", false, false},
      // Surrogates: pairs only, in order.
      {R"(["\ud83d\ude00"])", true, true},
      {R"(["\uD83D\uDE00 after"])", true, true},
      {R"(["\ud83d"])", false, false},
      {R"(["\ud83d x"])", false, false},
      {R"(["\ud83d\u0041"])", false, false},
      {R"(["\ude00"])", false, false},
      {R"(["\ude00\ud83d"])", false, false},
      {R"(["\ud83d\ud83d"])", false, false},
      // Raw UTF-8: well-formed sequences only.
      {"[\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF\"]", true, true},
      {"[\"\x7F\"]", true, true},
      {"[\"\x80\"]", false, false},
      {"[\"\xC0\xAF\"]", false, false},           // overlong
      {"[\"\xC1\xBF\"]", false, false},           // overlong
      {"[\"\xE0\x80\xAF\"]", false, false},       // overlong
      {"[\"\xED\xA0\x80\"]", false, false},       // an encoded surrogate
      {"[\"\xF0\x80\x80\xAF\"]", false, false},   // overlong
      {"[\"\xF4\x90\x80\x80\"]", false, false},   // beyond U+10FFFF
      {"[\"\xF5\x80\x80\x80\"]", false, false},
      {"[\"\xC3\"]", false, false},               // cut short
      {"[\"\xE4\xB8\"]", false, false},
      {"[\"\xFF\"]", false, false},
      {"[\"tab\tin\"]", false, false},            // control characters must be escaped
      {"[\"nl\nin\"]", false, false},
      {"[\"nul\0in\"]"s, false, false},
      {"[\"unterminated", false, false},
      // Numbers: integers unsigned when not negative, signed when negative, else doubles.
      {"0", true, true},
      {"-0", true, true},
      {"-0.0", true, true},
      {"0.5", true, true},
      {"-1", true, true},
      {"1E2", true, true},
      {"1e-2", true, true},
      {"1e+2", true, true},
      {"2.5e-3", true, true},
      {"18446744073709551615", true, true},   // 2^64-1
      {"18446744073709551616", true, true},   // 2^64: a double
      {"-9223372036854775808", true, true},   // -2^63
      {"-9223372036854775809", true, true},   // a double
      {"123456789012345678901234567890", true, true},
      {"0.1", true, true},
      {"1.7976931348623157e308", true, true},
      {"1e400", false, false},                // overflow
      {"-1e400", false, false},
      {"1e-400", true, false},                // underflow is zero, left to the reference
      {"01", false, false},
      {"-", false, false},
      {"+1", false, false},
      {".5", false, false},
      {"1.", false, false},
      {"1e", false, false},
      {"1e+", false, false},
      {"0x10", false, false},
      {"NaN", false, false},
      {"Infinity", false, false},
      {"[1.5e3,-2,3]", true, true},
      // Duplicate keys: the first place, the last value.
      {R"({"a":1,"b":2,"a":3})", true, true},
      {R"({"a":{"x":1},"a":[2]})", true, true},
      // Unusual forms the reference takes.
      {"\xEF\xBB\xBF{}", true, false},          // byte order mark
      {"{}\0trailing"s, true, false},           // the reference stops at a NUL
      {"\xEF\xBB{}", false, false},
  };
}

TEST(JsonReader, TableOfCases) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.text);
    auto got = shell::read_json(c.text);
    EXPECT_EQ(got.has_value(), c.valid);
    EXPECT_EQ(shell::read_json_fast(c.text).has_value(), c.fast);
    expect_like_reference(c.text);
  }
}

TEST(JsonReader, NumberKinds) {
  struct Kind {
    const char* text;
    Json::value_t type;
  };
  for (const auto& k : std::vector<Kind>{{"0", Json::value_t::number_unsigned},
                                         {"-0", Json::value_t::number_integer},
                                         {"-0.0", Json::value_t::number_float},
                                         {"18446744073709551615", Json::value_t::number_unsigned},
                                         {"18446744073709551616", Json::value_t::number_float},
                                         {"-9223372036854775808", Json::value_t::number_integer},
                                         {"-9223372036854775809", Json::value_t::number_float},
                                         {"1e2", Json::value_t::number_float}}) {
    auto got = shell::read_json(k.text);
    ASSERT_TRUE(got) << k.text;
    EXPECT_EQ(got->type(), k.type) << k.text;
  }
  EXPECT_EQ(shell::read_json("18446744073709551615")->get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_EQ(shell::read_json("18446744073709551616")->get<double>(), 18446744073709551616.0);
  EXPECT_TRUE(std::signbit(shell::read_json("-0.0")->get<double>()));
}

TEST(JsonReader, DuplicateKeysKeepFirstPlaceAndLastValue) {
  auto got = shell::read_json(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->dump(), R"({"a":3,"b":2})");
}

TEST(JsonReader, DeepNestingIsLeftToTheReference) {
  for (std::size_t depth : {1u, 255u, 256u, 257u, 100000u}) {
    std::string text = std::string(depth, '[') + std::string(depth, ']');
    auto got = shell::read_json(text);
    ASSERT_TRUE(got) << depth;
    EXPECT_EQ(shell::read_json_fast(text).has_value(), depth <= 256) << depth;
    const Json* inner = &*got;
    std::size_t seen = 1;
    while (!inner->empty()) {
      inner = &(*inner)[0];
      ++seen;
    }
    EXPECT_EQ(seen, depth);
  }
  std::string unclosed = std::string(100000, '{');
  EXPECT_FALSE(shell::read_json(unclosed));
}

TEST(JsonReader, BigStringsWithEveryKindOfCharacter) {
  // Runs of plain characters around escapes and multi-byte sequences, at every offset
  // of the eight-byte scan.
  std::string body;
  std::mt19937 random(7);
  const std::vector<std::string> pieces = {"a", "bcdefgh", "\\\"", "\\\\", "\\n", "\\u00e9", "\\ud83d\\ude00",
                                           "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "~", "\x7F", "/"};
  while (body.size() < (1u << 20)) body += pieces[random() % pieces.size()];
  std::string text = "{\"data\":\"" + body + "\",\"n\":1}";
  expect_like_reference(text);
  ASSERT_TRUE(shell::read_json_fast(text));

  // One bad byte anywhere in a long run is found.
  std::string plain(4096, 'x');
  for (std::size_t at : {0u, 1u, 7u, 8u, 9u, 1000u, 4095u}) {
    for (char bad : {'\x01', '\x1F', '\x80', '\xFF', '"'}) {
      std::string spoiled = plain;
      spoiled[at] = bad;
      expect_like_reference("[\"" + spoiled + "\"]");
    }
  }
}

TEST(JsonReader, AgreesWithTheReferenceOnMutatedTexts) {
  const std::string seed =
      R"({"data":"QUJD\u00e9\ud83d\ude00 caf)" "\xC3\xA9" R"(","n":[0,-0,1.5e3,18446744073709551615,-7],"t":true,"f":false,"z":null,"o":{"a":{}}})";
  const std::string alphabet = std::string("{}[]\":,\\u0123456789abcdefABCDEF.eE+-tfn \t\n") + std::string("\x80\xC3\xED\xF0\x00", 5);
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seed;
    int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1); break;
        default: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
      }
    }
    expect_like_reference(text);
    if (HasFatalFailure()) return;
  }
}

TEST(JsonReader, BulkStringsAreFasterThanTheReference) {
  std::string text = "{\"data\":\"" + std::string(1 << 20, 'Q') + "\"}";
  auto time = [&](auto&& parse) {
    auto best = std::chrono::nanoseconds::max();
    for (int i = 0; i < 5; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto parsed = parse(text);
      auto spent = std::chrono::steady_clock::now() - start;
      EXPECT_TRUE(parsed);
      best = std::min(best, std::chrono::duration_cast<std::chrono::nanoseconds>(spent));
    }
    return best;
  };
  auto fast = time([](const std::string& t) { return shell::read_json(t); });
  auto slow = time([](const std::string& t) { return reference(t); });
  EXPECT_LT(fast * 3, slow) << "reader " << fast.count() << " ns, reference " << slow.count() << " ns";
}

}  // namespace
