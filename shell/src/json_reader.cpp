#include "json_reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

namespace shell {

namespace {

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

// The first byte at or after `at` that a string cannot copy as it is: '"', '\\', a control
// character or any byte of a multi-byte sequence.
const char* skip_plain(const char* at, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      std::uint64_t quote = word ^ (ONES * '"');
      std::uint64_t backslash = word ^ (ONES * '\\');
      // A borrow only marks bytes after a real hit, so the lowest mark is exact.
      std::uint64_t marks = ((quote - ONES) & ~quote) | ((backslash - ONES) & ~backslash) |
                            ((word - ONES * 0x20) & ~word) | word;
      marks &= HIGHS;
      if (marks != 0) return at + std::countr_zero(marks) / 8;
      at += 8;
    }
  }
  while (at < end) {
    auto c = static_cast<unsigned char>(*at);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return at;
    ++at;
  }
  return at;
}

bool in(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// The length of the well-formed UTF-8 sequence at `at` (lead byte 0x80 or above), or 0.
std::size_t sequence_length(const char* at, const char* end) {
  auto left = end - at;
  auto byte = [at](int i) { return static_cast<unsigned char>(at[i]); };
  unsigned char lead = byte(0);
  if (in(lead, 0xC2, 0xDF)) return left >= 2 && in(byte(1), 0x80, 0xBF) ? 2 : 0;
  if (in(lead, 0xE0, 0xEF)) {
    if (left < 3) return 0;
    unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(lead, 0xF0, 0xF4)) {
    if (left < 4) return 0;
    unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

constexpr std::uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// strtod in the "C" locale: the process's locale may write its decimal point otherwise.
double c_locale_strtod(const std::string& text, char** end) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(text.c_str(), end, c_locale);
}

class Reader {
 public:
  explicit Reader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  Result<Json> document() {
    // A byte order mark is taken only as the very first bytes, as Json::parse takes it.
    if (end_ - at_ >= 3 && std::memcmp(at_, "\xEF\xBB\xBF", 3) == 0) at_ += 3;
    skip_space();
    // The open arrays and objects, innermost last; a value is built bottom-up and moved
    // into its container when complete, so no step recurses.
    std::vector<Open> open;
    Json value;
    for (;;) {
      if (at_ == end_) return invalid();
      char c = *at_;
      if (c == '{' || c == '[') {
        if (open.size() >= MAX_ARGUMENT_DEPTH) return fail(too_deep_text());
        ++at_;
        skip_space();
        bool object = c == '{';
        open.push_back(Open{object ? Json::object() : Json::array(), {}});
        if (!take(object ? '}' : ']')) {
          if (object && !read_key(open.back().key)) return invalid();
          continue;
        }
        value = std::move(open.back().container);
        open.pop_back();
      } else if (!read_scalar(value)) {
        return invalid();
      }
      // Hand the value to its container, closing every container that ends here.
      for (;;) {
        if (open.empty()) {
          skip_space();
          // Json::parse ends its input at a NUL byte.
          if (at_ != end_ && *at_ != '\0') return invalid();
          return value;
        }
        Open& inner = open.back();
        bool object = inner.container.is_object();
        if (object) {
          add_member(inner.container, std::move(inner.key), std::move(value));
        } else {
          inner.container.get_ref<Json::array_t&>().push_back(std::move(value));
        }
        skip_space();
        if (take(',')) {
          skip_space();
          if (object && !read_key(inner.key)) return invalid();
          break;
        }
        if (!take(object ? '}' : ']')) return invalid();
        if (object) merge_repeated_keys(inner.container);
        value = std::move(inner.container);
        open.pop_back();
      }
    }
  }

 private:
  struct Open {
    Json container;
    std::string key;  // objects: the key of the member being read
  };

  static Result<Json> invalid() { return fail(std::string(INVALID_JSON_TEXT)); }

  static void add_member(Json& object, std::string key, Json value) {
    object.get_ref<Json::object_t&>().emplace_back(std::move(key), std::move(value));
  }

  // A repeated key keeps its first place and takes the last value, as Json::parse does.
  // Settled once the object is complete, by sorting: a lookup per member would make an
  // object of many keys cost their square.
  static void merge_repeated_keys(Json& object) {
    using Members = Json::object_t::Container;  // the vector underneath, indexed by place
    auto& members = static_cast<Members&>(object.get_ref<Json::object_t&>());
    const std::size_t count = members.size();
    if (count < 2) return;
    if (count <= 16) {
      bool repeated = false;
      for (std::size_t i = 0; i < count && !repeated; ++i) {
        for (std::size_t j = i + 1; j < count && !repeated; ++j) repeated = members[i].first == members[j].first;
      }
      if (!repeated) return;
    }
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return members[a].first < members[b].first; });
    std::vector<bool> dropped(count, false);
    bool any = false;
    for (std::size_t first = 0; first < count;) {
      std::size_t end = first + 1;
      while (end < count && members[order[end]].first == members[order[first]].first) ++end;
      if (end - first > 1) {
        // The sort is stable: the group's first entry is the key's first place, its last the last value.
        members[order[first]].second = std::move(members[order[end - 1]].second);
        for (std::size_t k = first + 1; k < end; ++k) dropped[order[k]] = true;
        any = true;
      }
      first = end;
    }
    if (!any) return;
    Members kept;
    kept.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (!dropped[i]) kept.emplace_back(members[i].first, std::move(members[i].second));
    }
    members = std::move(kept);
  }

  void skip_space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  bool take(char c) {
    if (at_ < end_ && *at_ == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool take_word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  // A member's key and its ":", with the white space around them.
  bool read_key(std::string& key) {
    key.clear();
    if (!take('"') || !read_string(key)) return false;
    skip_space();
    if (!take(':')) return false;
    skip_space();
    return true;
  }

  bool read_scalar(Json& out) {
    switch (*at_) {
      case '"': {
        std::string text;
        ++at_;
        if (!read_string(text)) return false;
        out = Json(std::move(text));
        return true;
      }
      case 't':
        out = true;
        return take_word("true");
      case 'f':
        out = false;
        return take_word("false");
      case 'n':
        out = nullptr;
        return take_word("null");
      default:
        return read_number(out);
    }
  }

  // After the opening quote; leaves `at_` after the closing one.
  bool read_string(std::string& out) {
    const char* run = at_;
    for (;;) {
      at_ = skip_plain(at_, end_);
      if (at_ == end_) return false;
      auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        out.append(run, at_);
        ++at_;
        return true;
      }
      if (c == '\\') {
        out.append(run, at_);
        ++at_;
        if (!read_escape(out)) return false;
        run = at_;
        continue;
      }
      if (c < 0x80) return false;  // a control character
      std::size_t length = sequence_length(at_, end_);
      if (length == 0) return false;
      at_ += length;
    }
  }

  bool read_hex4(std::uint32_t& value) {
    if (end_ - at_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = *at_++;
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
      value = value << 4 | digit;
    }
    return true;
  }

  // After the backslash.
  bool read_escape(std::string& out) {
    if (at_ == end_) return false;
    char c = *at_++;
    switch (c) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t unit = 0;
    if (!read_hex4(unit)) return false;
    if (is_low_surrogate(unit)) {
      unit = REPLACEMENT_CHARACTER;
    } else if (is_high_surrogate(unit)) {
      // Only a low half right after it completes the pair; whatever else follows is read
      // on its own.
      const char* after_high = at_;
      std::uint32_t low = 0;
      if (take('\\') && take('u') && read_hex4(low) && is_low_surrogate(low)) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      } else {
        at_ = after_high;
        unit = REPLACEMENT_CHARACTER;
      }
    }
    append_utf8(out, unit);
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  void skip_digits() {
    while (at_ < end_ && is_digit(*at_)) ++at_;
  }

  bool read_number(Json& out) {
    const char* start = at_;
    bool negative = take('-');
    if (take('0')) {
    } else if (at_ < end_ && is_digit(*at_)) {
      skip_digits();
    } else {
      return false;
    }
    bool integer = true;
    if (take('.')) {
      if (at_ == end_ || !is_digit(*at_)) return false;
      skip_digits();
      integer = false;
    }
    if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      if (!take('+')) take('-');
      if (at_ == end_ || !is_digit(*at_)) return false;
      skip_digits();
      integer = false;
    }
    if (integer) {
      // Non-negative integers are unsigned, negative ones signed; beyond 64 bits a double.
      if (negative) {
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(start, at_, value);
        if (error == std::errc() && end == at_) {
          out = value;
          return true;
        }
      } else {
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(start, at_, value);
        if (error == std::errc() && end == at_) {
          out = value;
          return true;
        }
      }
    }
    double value = 0;
    auto [end, error] = std::from_chars(start, at_, value);
    if (error == std::errc::result_out_of_range && end == at_) {
      // Json::parse takes what strtod gives: zero or a subnormal on underflow, and refuses
      // an overflow.
      std::string token(start, at_);
      char* token_end = nullptr;
      value = c_locale_strtod(token, &token_end);
      if (token_end != token.c_str() + token.size() || !std::isfinite(value)) return false;
      out = value;
      return true;
    }
    if (error != std::errc() || end != at_) return false;
    out = value;
    return true;
  }

  const char* at_;
  const char* end_;
};

}  // namespace

std::string too_deep_text() {
  return "arguments are nested deeper than " + std::to_string(MAX_ARGUMENT_DEPTH) + " levels";
}

Result<Json> read_json_arguments(std::string_view text) { return Reader(text).document(); }

std::optional<Json> read_json(std::string_view text) {
  auto read = read_json_arguments(text);
  if (!read) return std::nullopt;
  return std::move(read).value();
}

}  // namespace shell
