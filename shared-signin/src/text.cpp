/*
 * Validates UTF-8 and trims Unicode white space without copying. Both public functions step
 * through the text with one strict decoder, which gives a code point and its byte length, or
 * nothing for malformed bytes. A trimmed result is a view into the caller's bytes and must not
 * outlive them.
 */
#include "shared_signin/text.h"

#include <cstdint>
#include <optional>

namespace shared_signin {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

struct Decoded {
  char32_t code;
  std::size_t length;
};

// Decodes one well-formed UTF-8 sequence at the start of `s`.
std::optional<Decoded> decode_one(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t len = 0;
  char32_t code = 0;
  char32_t min = 0;
  // 0xC0 and 0xC1 could start only overlong forms, and bytes from 0xF5 up only codes beyond
  // 0x10FFFF, so no branch accepts them.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2; code = b0 & 0x1F; min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3; code = b0 & 0x0F; min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4; code = b0 & 0x07; min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (b & 0x3F);
  }
  // Rejects overlong forms and surrogates: E0 80 80 decodes to 0, below 0x800, and ED A0 80 to
  // 0xD800.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Decoded{code, len};
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    auto d = decode_one(bytes);
    if (!d) return false;
    bytes.remove_prefix(d->length);
  }
  return true;
}

std::string_view trim_white_space(std::string_view utf8) {
  while (!utf8.empty()) {
    auto d = decode_one(utf8);
    if (!d || !is_white_space(d->code)) break;
    utf8.remove_prefix(d->length);
  }
  while (!utf8.empty()) {
    // The last sequence starts at the last byte that is not a continuation byte.
    std::size_t start = utf8.size() - 1;
    while (start > 0 && utf8.size() - start < 4 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) {
      --start;
    }
    auto d = decode_one(utf8.substr(start));
    // The sequence must reach exactly to the end: for a space followed by a stray 0x80, it decodes
    // one byte of two, so nothing is trimmed.
    if (!d || d->length != utf8.size() - start || !is_white_space(d->code)) break;
    utf8.remove_suffix(d->length);
  }
  return utf8;
}

}  // namespace shared_signin
