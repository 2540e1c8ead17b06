// Byte-level helpers shared by the URL and host parsers.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace weburl::detail {

// A percent-encode set: the bytes that are written as "%XX". Every set holds the
// C0 controls and all bytes above 0x7E, so UTF-8 sequences are always encoded
// byte by byte, which is what UTF-8 percent-encoding a code point does.
using EncodeSet = std::array<bool, 256>;

constexpr EncodeSet make_set(std::string_view extra, const EncodeSet* from = nullptr) {
  EncodeSet set{};
  for (int b = 0; b < 256; ++b) {
    set[static_cast<std::size_t>(b)] = from != nullptr ? (*from)[static_cast<std::size_t>(b)]
                                                      : (b < 0x20 || b > 0x7E);
  }
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

inline constexpr EncodeSet kC0ControlSet = make_set("");
inline constexpr EncodeSet kFragmentSet = make_set(" \"<>`", &kC0ControlSet);
inline constexpr EncodeSet kQuerySet = make_set(" \"#<>", &kC0ControlSet);
inline constexpr EncodeSet kSpecialQuerySet = make_set("'", &kQuerySet);
inline constexpr EncodeSet kPathSet = make_set("?^`{}", &kQuerySet);
inline constexpr EncodeSet kUserinfoSet = make_set("/:;=@[\\]^|", &kPathSet);
inline constexpr EncodeSet kComponentSet = make_set("$%&+,", &kUserinfoSet);

inline void append_encoded(std::string& out, unsigned char byte, const EncodeSet& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (set[byte]) {
    const char escape[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    out.append(escape, 3);
  } else {
    out += static_cast<char>(byte);
  }
}

// Appends runs of bytes outside the set in one piece.
inline void append_encoded(std::string& out, std::string_view bytes, const EncodeSet& set) {
  // Plain locals: the compiler cannot tell that writes to `out` leave them alone.
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  const bool* encoded = set.data();
  std::size_t start = 0;
  std::size_t i = 0;
  while (true) {
    // Eight bytes at a time while none needs encoding: most text is long plain runs.
    while (i + 8 <= size) {
      const unsigned char* b = data + i;
      if (encoded[b[0]] | encoded[b[1]] | encoded[b[2]] | encoded[b[3]] | encoded[b[4]] | encoded[b[5]] |
          encoded[b[6]] | encoded[b[7]]) {
        break;
      }
      i += 8;
    }
    while (i < size && !encoded[data[i]]) ++i;
    if (i == size) break;
    out.append(bytes.data() + start, i - start);
    append_encoded(out, data[i], set);
    start = ++i;
  }
  out.append(bytes.data() + start, size - start);
}

constexpr bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr int hex_value(int c) {
  return is_ascii_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// `has_tab_or_newline`, when given, tells whether a tab, LF or CR occurs.
bool is_valid_utf8(std::string_view bytes, bool* has_tab_or_newline = nullptr);

// "%XX" with two hex digits becomes that byte; anything else is kept.
std::string percent_decode(std::string_view input);

}  // namespace weburl::detail
