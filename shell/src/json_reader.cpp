#include "json_reader.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace shell {

namespace {

// Deeper texts go to Json::parse, which does not recurse.
constexpr int MAX_DEPTH = 256;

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

class FastReader {
 public:
  explicit FastReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  std::optional<Json> document() {
    Json value;
    skip_space();
    if (!read_value(value, 0)) return std::nullopt;
    skip_space();
    if (at_ != end_) return std::nullopt;
    return value;
  }

 private:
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

  bool read_value(Json& out, int depth) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
        return read_object(out, depth);
      case '[':
        return read_array(out, depth);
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

  bool read_object(Json& out, int depth) {
    if (depth >= MAX_DEPTH) return false;
    ++at_;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    skip_space();
    if (take('}')) return true;
    for (;;) {
      std::string key;
      if (!take('"') || !read_string(key)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      Json value;
      if (!read_value(value, depth + 1)) return false;
      // A repeated key keeps its first place and takes the last value, as Json::parse does.
      auto found = members.find(key);
      if (found != members.end()) {
        found->second = std::move(value);
      } else {
        members.emplace_back(std::move(key), std::move(value));
      }
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return false;
      skip_space();
    }
  }

  bool read_array(Json& out, int depth) {
    if (depth >= MAX_DEPTH) return false;
    ++at_;
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    skip_space();
    if (take(']')) return true;
    for (;;) {
      Json value;
      if (!read_value(value, depth + 1)) return false;
      items.push_back(std::move(value));
      skip_space();
      if (take(']')) return true;
      if (!take(',')) return false;
      skip_space();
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
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate on its own
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t low = 0;
      if (!take('\\') || !take('u') || !read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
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
    // Out of range (an overflow is a failure, an underflow is not) is left to Json::parse.
    if (error != std::errc() || end != at_) return false;
    out = value;
    return true;
  }

  const char* at_;
  const char* end_;
};

}  // namespace

std::optional<Json> read_json_fast(std::string_view text) { return FastReader(text).document(); }

std::optional<Json> read_json(std::string_view text) {
  auto fast = read_json_fast(text);
  if (fast) return fast;
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace shell
