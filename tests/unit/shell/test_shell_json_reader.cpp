// The arguments reader against Json::parse: same values, same types, same failures, apart
// from lone surrogates (read as U+FFFD) and nesting beyond the arguments' depth.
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

// The length is checked first, so `at` may lie past the end. The cast is needed because isxdigit
// is undefined for negative values, which bytes above 0x7F can be.
bool is_hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return false;
  for (std::size_t i = at; i < at + 4; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Call only after is_hex4 has agreed: stoul throws on text without digits and stops early at a bad
// one.
unsigned hex4(std::string_view text, std::size_t at) {
  return static_cast<unsigned>(std::stoul(std::string(text.substr(at, 4)), nullptr, 16));
}

// The text with every unpaired surrogate escape written as "\ufffd", which Json::parse takes.
std::string paired_surrogates_only(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // Plain characters are copied, and so is a backslash that ends the text, so broken input stays
    // broken for the reference.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    // Other escapes are copied as a pair. That keeps an escaped backslash followed by `ud83d` from
    // being read as a surrogate escape. Bad hex digits also pass through here unchanged, for the
    // reference to refuse.
    if (text[i + 1] != 'u' || !is_hex4(text, i + 2)) {
      out += text.substr(i, 2);
      i += 2;
      continue;
    }
    unsigned unit = hex4(text, i + 2);
    bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && text.substr(i + 6, 2) == "\\u" && is_hex4(text, i + 8) && hex4(text, i + 8) >= 0xDC00 &&
        hex4(text, i + 8) <= 0xDFFF) {
      out += text.substr(i, 12);
      i += 12;
    } else {
      out += (high || low) ? std::string("\\ufffd") : std::string(text.substr(i, 6));
      i += 6;
    }
  }
  return out;
}

// The last argument turns exceptions off: a failure comes back as a discarded value, which becomes
// an empty optional, the same form read_json gives.
std::optional<Json> reference(std::string_view text) {
  Json parsed = Json::parse(paired_surrogates_only(text), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// Equal values with the same number kinds (== alone takes 1 and 1.0 as equal).
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Members are compared pair by pair in iteration order, so a different order counts as a
    // difference too.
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
    // Comparing the bytes also catches a result that is off by its last bit.
    double x = a.get<double>(), y = b.get<double>();
    return std::memcmp(&x, &y, sizeof x) == 0;  // tells -0.0 from 0.0
  }
  return a == b;
}

// Texts refused by both sides pass. The ASSERT leaves only this helper, so a caller that wants to
// stop must ask HasFatalFailure itself.
void expect_like_reference(std::string_view text) {
  auto expected = reference(text);
  auto got = shell::read_json(text);
  ASSERT_EQ(expected.has_value(), got.has_value()) << "text: " << text;
  if (expected) {
    EXPECT_TRUE(same(*expected, *got)) << "text: " << text << "\nexpected " << expected->dump() << "\ngot "
                                       << got->dump();
  }
}

// `valid` is stated by hand, so a mistake shared by the reader and the reference would still show.
struct Case {
  std::string text;
  bool valid;
};

// Rows that contain a NUL carry the `s` suffix: made from a plain literal, the string would end at
// the NUL and test something else.
std::vector<Case> cases() {
  using namespace std::string_literals;
  return {
      // Plain values and white space.
      {"{}", true},
      {" \t\r\n{ \"a\" : [ 1 , true , false , null ] }\n ", true},
      {"[]", true},
      {"\"\"", true},
      {"null", true},
      {"nul", false},
      {"truex", false},
      {"{\"a\":1,}", false},
      {"[1,]", false},
      {"{\"a\" 1}", false},
      {"{a:1}", false},
      {"{} {}", false},
      {"", false},
      {"  ", false},
      {"{\"a\":1", false},
      // Escapes.
      {R"(["\" \\ \/ \b \f \n \r \t"])", true},
      {R"(["\u0041\u00e9\u4E2D"])", true},
      {R"(["\u0000"])", true},
      {R"(["\x41"])", false},
      {R"(["\u12"])", false},
      {R"(["\u12G4"])", false},
      {R"(["\)", false},
      // Surrogate escapes: pairs, and lone halves (see LoneSurrogatesReadAsReplacementCharacters).
      {R"(["\ud83d\ude00"])", true},
      {R"(["\uD83D\uDE00 after"])", true},
      {R"(["\ud83d"])", true},
      {R"(["\ude00"])", true},
      {R"(["\ud83d\u12G4"])", false},
      {R"(["\ud83d\"])", false},
      // Raw UTF-8: well-formed sequences only.
      {"[\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF\"]", true},
      {"[\"\x7F\"]", true},
      {"[\"\x80\"]", false},
      {"[\"\xC0\xAF\"]", false},           // overlong
      {"[\"\xC1\xBF\"]", false},           // overlong
      {"[\"\xE0\x80\xAF\"]", false},       // overlong
      {"[\"\xED\xA0\x80\"]", false},       // an encoded surrogate
      {"[\"\xF0\x80\x80\xAF\"]", false},   // overlong
      {"[\"\xF4\x90\x80\x80\"]", false},   // beyond U+10FFFF
      {"[\"\xF5\x80\x80\x80\"]", false},
      {"[\"\xC3\"]", false},               // cut short
      {"[\"\xE4\xB8\"]", false},
      {"[\"\xFF\"]", false},
      {"[\"tab\tin\"]", false},            // control characters must be escaped
      {"[\"nl\nin\"]", false},
      {"[\"nul\0in\"]"s, false},
      {"[\"unterminated", false},
      // Numbers: integers unsigned when not negative, signed when negative, else doubles.
      {"0", true},
      {"-0", true},
      {"-0.0", true},
      {"0.5", true},
      {"-1", true},
      {"1E2", true},
      {"1e-2", true},
      {"1e+2", true},
      {"2.5e-3", true},
      {"18446744073709551615", true},   // 2^64-1
      {"18446744073709551616", true},   // 2^64: a double
      {"-9223372036854775808", true},   // -2^63
      {"-9223372036854775809", true},   // a double
      {"123456789012345678901234567890", true},
      {"0.1", true},
      {"1.7976931348623157e308", true},
      {"1e400", false},                // overflow
      {"-1e400", false},
      {"1e-400", true},                // underflow is zero, left to the reference
      {"01", false},
      {"-", false},
      {"+1", false},
      {".5", false},
      {"1.", false},
      {"1e", false},
      {"1e+", false},
      {"0x10", false},
      {"NaN", false},
      {"Infinity", false},
      {"[1.5e3,-2,3]", true},
      // Duplicate keys: the first place, the last value.
      {R"({"a":1,"b":2,"a":3})", true},
      {R"({"a":{"x":1},"a":[2]})", true},
      // Unusual forms the reference takes.
      {"\xEF\xBB\xBF{}", true},          // byte order mark
      {"{}\0trailing"s, true},           // the reference stops at a NUL
      {"\xEF\xBB{}", false},
  };
}

TEST(JsonReader, TableOfCases) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.text);
    auto got = shell::read_json(c.text);
    EXPECT_EQ(got.has_value(), c.valid);
    expect_like_reference(c.text);
  }
}

TEST(JsonReader, NumberKinds) {
  struct Kind {
    const char* text;
    Json::value_t type;
  };
  // The kind follows from the text, not only from the value: a minus sign makes `-0` signed, a
  // fraction or exponent makes a double, and so does an integer above 2^64-1 or below -2^63.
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
  // -0.0 equals 0.0, so only the sign bit can show that the minus was kept.
  EXPECT_TRUE(std::signbit(shell::read_json("-0.0")->get<double>()));
}

TEST(JsonReader, DuplicateKeysKeepFirstPlaceAndLastValue) {
  auto got = shell::read_json(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(got);
  // The dumped text shows the place of `a` as well as its value.
  EXPECT_EQ(got->dump(), R"({"a":3,"b":2})");
}

TEST(JsonReader, RepeatedKeysInObjectsOfEverySize) {
  // Small objects and large ones (settled another way), repeats near and far apart, nested.
  std::mt19937 random(13);
  for (std::size_t members : {2u, 3u, 16u, 17u, 40u, 1000u, 20000u}) {
    // With one distinct key every member repeats the same name; the other two choices mix repeated
    // and single keys. For 40 members the pools hold 1, 21 and 40 names, and since names are drawn
    // at random, repeats are likely even in the last.
    for (std::size_t distinct : {std::size_t(1), members / 2 + 1, members}) {
      std::string text = "{";
      for (std::size_t i = 0; i < members; ++i) {
        if (i > 0) text += ",";
        std::size_t key = random() % distinct;
        text += "\"k" + std::to_string(key) + "\":";
        // About one value in four is an object that repeats `k0` itself, so inner repeats must be
        // settled while the outer object is still being read, without mixing up the two levels.
        text += random() % 4 == 0 ? "{\"k0\":" + std::to_string(i) + ",\"k0\":[" + std::to_string(i) + "]}" : std::to_string(i);
      }
      text += "}";
      SCOPED_TRACE(std::to_string(members) + " members, " + std::to_string(distinct) + " keys");
      expect_like_reference(text);
    }
  }
}

TEST(JsonReader, LoneSurrogatesReadAsReplacementCharacters) {
  // As the engine writes a string holding unpaired halves into UTF-8.
  const std::string fffd = "\xEF\xBF\xBD", grin = "\xF0\x9F\x98\x80";
  // `read` holds the expected string in UTF-8, so these rows do not depend on the rewriting done
  // for the reference.
  struct Surrogates {
    const char* text;
    std::string read;
  };
  for (const auto& c : std::vector<Surrogates>{
           {R"("\ud83d")", fffd},
           {R"("\ude00")", fffd},
           {R"("a\ud83d")", "a" + fffd},
           {R"("\ud83d x")", fffd + " x"},
           {R"("\ud83d\u0041")", fffd + "A"},
           {R"("\ud83d\n")", fffd + "\n"},
           {R"("\ude00\ud83d")", fffd + fffd},
           {R"("\ud83d\ud83d")", fffd + fffd},
           {R"("\ud83d\ud83d\ude00")", fffd + grin},
           {R"("\ud83d\ude00\ude00")", grin + fffd},
           {R"("\uDBFF\uDFFF\uDBFF")", "\xF4\x8F\xBF\xBF" + fffd},
           {R"("\ud800\u0000")", fffd + std::string(1, '\0')},
       }) {
    SCOPED_TRACE(c.text);
    auto got = shell::read_json(c.text);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get<std::string>(), c.read);
    expect_like_reference(c.text);
  }
  // Keys too.
  auto object = shell::read_json(R"({"k\udc00":1})");
  ASSERT_TRUE(object);
  EXPECT_TRUE(object->contains("k" + fffd));
}

TEST(JsonReader, NestingBeyondTheArgumentsDepthIsRefused) {
  // Taken from the reader's own constant, so the rows at the limit and one past it follow when it
  // changes.
  const std::size_t most = shell::MAX_ARGUMENT_DEPTH;
  struct Depth {
    std::size_t levels;
    bool taken;
  };
  // 45,612: the deepest array the engine's own JSON.stringify writes.
  for (const auto& d : std::vector<Depth>{{1, true}, {256, true}, {257, true}, {45612, true}, {most, true},
                                          {most + 1, false}, {1000000, false}}) {
    for (const char* shape : {"[]", "{}"}) {
      SCOPED_TRACE(std::to_string(d.levels) + shape);
      std::string text;
      // The first character of the shape picks the opening and the second the closing: two levels
      // give `[[0]]` or `{"a":{"a":0}}`.
      for (std::size_t i = 0; i < d.levels; ++i) text += shape[0] == '[' ? "[" : "{\"a\":";
      text += "0";
      text += std::string(d.levels, shape[1]);
      auto got = shell::read_json_arguments(text);
      ASSERT_EQ(got.ok(), d.taken);
      if (!d.taken) {
        EXPECT_EQ(got.error(), "arguments are nested deeper than " + std::to_string(most) + " levels");
        // A refused text has no value to walk through.
        continue;
      }
      const Json* inner = &got.value();
      std::size_t seen = 0;
      // A loop and not recursion, because the value can be tens of thousands of levels deep.
      // Looking up "a" in a const object requires the key to exist, which the text built above
      // ensures at every level.
      while (inner->is_structured()) {
        inner = inner->is_array() ? &(*inner)[0] : &(*inner)["a"];
        ++seen;
      }
      EXPECT_EQ(seen, d.levels);
    }
  }
  // Refused as soon as the limit is passed, whatever follows; an unclosed text within the
  // limit is merely invalid.
  EXPECT_EQ(shell::read_json_arguments(std::string(most + 1, '[')).error(), shell::too_deep_text());
  // Exactly at the limit, so the depth check stays quiet and the absent closing brackets are what
  // is reported.
  EXPECT_EQ(shell::read_json_arguments(std::string(most, '[')).error(), "arguments are not valid JSON");
  EXPECT_EQ(shell::read_json_arguments("{\"a\":1,}").error(), "arguments are not valid JSON");
}

TEST(JsonReader, BigStringsWithEveryKindOfCharacter) {
  // Runs of plain characters around escapes and multi-byte sequences, at every offset
  // of the eight-byte scan.
  std::string body;
  std::mt19937 random(7);
  // The pieces are one to twelve bytes long, so joining them at random shifts the later ones to
  // ever different offsets. The escaped quote and backslash must not end the string early.
  const std::vector<std::string> pieces = {"a", "bcdefgh", "\\\"", "\\\\", "\\n", "\\u00e9", "\\ud83d\\ude00",
                                           "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "~", "\x7F", "/"};
  while (body.size() < (1u << 20)) body += pieces[random() % pieces.size()];
  // The member after the long string shows that its end was found at the right place.
  std::string text = "{\"data\":\"" + body + "\",\"n\":1}";
  expect_like_reference(text);

  // One bad byte anywhere in a long run is found.
  std::string plain(4096, 'x');
  // 7, 8 and 9 lie around the border between the first two blocks of eight, and 4095 is the last
  // byte before the closing quote.
  for (std::size_t at : {0u, 1u, 7u, 8u, 9u, 1000u, 4095u}) {
    // Two control characters, two bytes that cannot start a UTF-8 sequence, and a quote, which
    // ends the string early and leaves stray text behind it.
    for (char bad : {'\x01', '\x1F', '\x80', '\xFF', '"'}) {
      std::string spoiled = plain;
      spoiled[at] = bad;
      expect_like_reference("[\"" + spoiled + "\"]");
    }
  }
}

TEST(JsonReader, AgreesWithTheReferenceOnMutatedTexts) {
  // A valid text with each kind of value, so that edits can land in any of them. The accented
  // letter stands in an ordinary literal between two raw ones, because a raw string would keep
  // `\xC3` as four characters.
  const std::string seed =
      R"({"data":"QUJD\u00e9\ud83d\ude00 caf)" "\xC3\xA9" R"(","n":[0,-0,1.5e3,18446744073709551615,-7],"t":true,"f":false,"z":null,"o":{"a":{}}})";
  // The explicit length of 5 keeps the closing NUL in the alphabet; without it the string would
  // stop before that byte.
  const std::string alphabet = std::string("{}[]\":,\\u0123456789abcdefABCDEF.eE+-tfn \t\n") + std::string("\x80\xC3\xED\xF0\x00", 5);
  // A fixed seed makes each run try the same texts, so a failure can be repeated.
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seed;
    int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      // The text cannot become empty, which would make this a division by zero: at most three
      // characters are erased from a far longer seed.
      std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1); break;
        default: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
      }
    }
    expect_like_reference(text);
    // Stops at the first disagreement about validity, since the ASSERT in the helper does not end
    // this loop.
    if (HasFatalFailure()) return;
  }
}

TEST(JsonReader, BulkStringsAreFasterThanTheReference) {
  std::string text = "{\"data\":\"" + std::string(1 << 20, 'Q') + "\"}";
  // Takes the best of five runs, because other work on the machine can only make a run slower. The
  // clock is read before the parsed value is destroyed, so freeing it is not counted.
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
  // Asks for a ratio and not a time, so the speed of the machine matters little: if the reference
  // takes 3 ms, the reader must stay under 1 ms.
  EXPECT_LT(fast * 3, slow) << "reader " << fast.count() << " ns, reference " << slow.count() << " ns";
}

}  // namespace
