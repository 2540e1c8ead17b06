#include "main/startup.h"

#include "main/panel_host.h"

#include <glib.h>

#include <array>
#include <cstdlib>
#include <vector>

#include <shared_signin/text.h>
#include <velka/settings.h>
#include <weburl/url.h>

namespace velka {
namespace {

using shared_signin::trim_white_space;

// The text before the first of `separators`, or all of it.
std::string_view head_before(std::string_view text, std::string_view separators) {
  return text.substr(0, text.find_first_of(separators));
}

bool is_locale_without_language(std::string_view locale) {
  return locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

// The first piece of a LANGUAGE list that is not blank, trimmed.
std::optional<std::string_view> first_language_piece(std::string_view list) {
  while (true) {
    auto colon = list.find(':');
    auto piece = trim_white_space(list.substr(0, colon));
    if (!piece.empty()) return piece;
    if (colon == std::string_view::npos) return std::nullopt;
    list.remove_prefix(colon + 1);
  }
}

std::vector<gunichar> code_points(std::string_view utf8) {
  std::vector<gunichar> out;
  const gchar* end = utf8.data() + utf8.size();
  for (const gchar* p = utf8.data(); p < end; p = g_utf8_next_char(p)) {
    out.push_back(g_utf8_get_char(p));
  }
  return out;
}

bool is_cased(gunichar c) {
  return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c);
}

bool is_case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      break;
  }
  // Word_Break MidLetter, MidNumLet and Single_Quote.
  switch (c) {
    case 0x0027: case 0x002E: case 0x003A: case 0x00B7: case 0x0387: case 0x055F:
    case 0x05F4: case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xFE13:
    case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
      return true;
    default:
      return false;
  }
}

// The Final_Sigma condition of the Unicode standard for the sigma at `at`.
bool is_final_sigma(const std::vector<gunichar>& text, std::size_t at) {
  std::size_t before = at;
  while (before > 0 && is_case_ignorable(text[before - 1])) --before;
  if (before == 0 || !is_cased(text[before - 1])) return false;
  std::size_t after = at + 1;
  while (after < text.size() && is_case_ignorable(text[after])) ++after;
  return after == text.size() || !is_cased(text[after]);
}

void append_utf8(std::string& out, gunichar c) {
  std::array<gchar, 6> buffer{};
  gint length = g_unichar_to_utf8(c, buffer.data());
  out.append(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

// The simple mapping plus the one unconditional special case (U+0130) and the
// final-sigma rule; independent of the process locale, unlike GLib's string functions.
std::string unicode_lower(std::string_view utf8) {
  constexpr gunichar CAPITAL_SIGMA = 0x03A3;
  constexpr gunichar CAPITAL_I_WITH_DOT = 0x0130;
  auto text = code_points(utf8);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == CAPITAL_SIGMA) {
      append_utf8(out, is_final_sigma(text, i) ? 0x03C2 : 0x03C3);
    } else if (text[i] == CAPITAL_I_WITH_DOT) {
      out += "i\u0307";
    } else {
      append_utf8(out, g_unichar_tolower(text[i]));
    }
  }
  return out;
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !shared_signin::valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool is_acceptable_start_address(std::string_view candidate) {
  if (!shared_signin::valid_utf8(candidate)) return false;
  auto parsed = weburl::parse(candidate);
  auto panel = weburl::parse(PANEL_ADDRESS);
  if (!parsed || !panel) return false;
  return is_https_on_panel_host(*parsed, *panel);
}

std::string start_address_from(const std::vector<std::string>& command_line) {
  if (command_line.size() >= 2 && is_acceptable_start_address(command_line[1])) {
    return command_line[1];
  }
  return std::string(PANEL_ADDRESS);
}

bool is_persian_locale(std::string_view value) {
  std::string tag(head_before(trim_white_space(value), "-.@_"));
  for (char& c : tag) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tag == "fa" || tag == "fas" || tag == "per" || tag == "pes" || tag == "prs";
}

std::string localized_title() {
  auto language = env_text("LANGUAGE");
  std::optional<std::string> effective;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env_text(name);
    if (!value) continue;
    auto trimmed = trim_white_space(*value);
    if (!trimmed.empty()) {
      effective = std::string(trimmed);
      break;
    }
  }
  if (!effective || is_locale_without_language(*effective)) return std::string(ENGLISH_TITLE);

  std::optional<std::string_view> piece;
  if (language) piece = first_language_piece(trim_white_space(*language));
  bool persian = is_persian_locale(piece ? *piece : std::string_view(*effective));
  return std::string(persian ? PERSIAN_TITLE : ENGLISH_TITLE);
}

std::string boot_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env_text(name);
    if (!value) continue;
    auto language = unicode_lower(head_before(*value, "_.-@"));
    if (language.size() == 2) return language;
  }
  return std::string();
}

}  // namespace velka
