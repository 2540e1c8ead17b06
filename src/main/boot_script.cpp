#include "main/boot_script.h"

#include <cstdint>
#include <optional>

#include <unicode/uchar.h>
#include <velka/settings.h>
#include <weburl/url.h>

namespace velka {
namespace {

// Decodes one UTF-8 sequence at `pos`; a malformed one yields nothing and is skipped a byte at a time.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    ++pos;
    return std::nullopt;
  }
  if (pos + length > text.size()) {
    ++pos;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += length;
  return cp;
}

// Characters that a quoted string shows as an escape: general categories Cc, Cf, Cs, Co, Cn,
// Zl, Zp and Zs except the ASCII space, and every Grapheme_Extend character. ICU's property
// data are the rule exactly; nothing here differs from it.
bool shown_as_escape(char32_t cp) {
  if (cp == ' ') return false;
  const auto c = static_cast<UChar32>(cp);
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0;
  }
}

void append_hex_escape(std::string& out, char32_t cp) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  char buffer[8];
  int n = 0;
  do {
    buffer[n++] = DIGITS[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  out += "\\u{";
  while (n > 0) out += buffer[--n];
  out += '}';
}

}  // namespace

std::string q_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto decoded = decode_utf8(text, pos);
    if (!decoded) {
      // Malformed bytes cannot be written as themselves; they become the replacement character.
      out += "\xEF\xBF\xBD";
      continue;
    }
    const char32_t cp = *decoded;
    switch (cp) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case U'\0': {
        // "\0" before a digit would read as a legacy octal escape; spell that NUL out in full.
        const bool digit_follows = pos < text.size() && text[pos] >= '0' && text[pos] <= '9';
        out += digit_follows ? "\\u{0}" : "\\0";
        continue;
      }
      default: break;
    }
    if (shown_as_escape(cp)) {
      append_hex_escape(out, cp);
    } else {
      out.append(text, start, pos - start);
    }
  }
  out += '"';
  return out;
}

std::string window_boot_script_main(std::string_view panel_address, std::string_view boot_language) {
  std::string script = "window.__VQ_PANEL_URL=" + q_quote(panel_address) + ";\n";
  script += "window.__VQ_BOOT_LANG=" + q_quote(boot_language) + ";\n";
  script += DESKTOP_BRIDGE_SCRIPT;
  return script;
}

std::string window_boot_script_second() {
  auto parsed = weburl::parse(PANEL_ADDRESS);
  // The built-in address always parses; should it not, the page sees it as written.
  const std::string panel = parsed ? std::string(parsed->href()) : std::string(PANEL_ADDRESS);
  std::string script = "window.__VQ_PANEL_URL=" + q_quote(panel) + ";\n";
  script += DESKTOP_BRIDGE_SCRIPT;
  return script;
}

}  // namespace velka
