/*
 * Derives the start address, the window title and the boot language from the command line and the
 * environment. start_address_from accepts the first argument if it lies on the panel's host and
 * otherwise uses PANEL_ADDRESS. localized_title and boot_language both read LC_ALL, LC_MESSAGES
 * and LANG in that order through env_text, but apply different rules to what they find.
 */
#include "main/startup.h"

#include "main/panel_host.h"

#include <unicode/ucasemap.h>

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
  // "C.UTF-8" matches through its prefix.
  return locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

// The first piece of a LANGUAGE list that is not blank, trimmed.
std::optional<std::string_view> first_language_piece(std::string_view list) {
  while (true) {
    auto colon = list.find(':');
    // For " :fa:en" the first piece is blank and the second gives "fa". With no colon left, substr
    // takes the whole rest.
    auto piece = trim_white_space(list.substr(0, colon));
    if (!piece.empty()) return piece;
    if (colon == std::string_view::npos) return std::nullopt;
    list.remove_prefix(colon + 1);
  }
}

}  // namespace

// ICU's lower-casing in the root locale is the rule exactly: the full mapping of the character
// database (U+0130 to "i" and a combining dot) and the Final_Sigma context, with none of the
// Turkish, Azeri or Lithuanian rules and independent of the process locale.
std::string unicode_lower(std::string_view utf8) {
  // Opened on first use and kept for the life of the process; a failed open is remembered as null,
  // and texts then come back unchanged.
  static const UCaseMap* const root = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* opened = ucasemap_open("", 0, &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  if (root == nullptr || utf8.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(utf8);
  // Lower-casing can lengthen a text: U+0130 takes 2 bytes and its result 3. The added 1 keeps the
  // buffer non-empty for empty input.
  std::string out(utf8.size() + utf8.size() / 2 + 1, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucasemap_utf8ToLower(root, out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                             static_cast<int32_t>(utf8.size()), &status);
    // On overflow ICU returns the length it needs, so the second attempt fits. `status` starts
    // afresh each round because ICU does nothing when handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    // An exact fit leaves no room for a terminator, which ICU reports as a warning; U_FAILURE does
    // not count that as an error.
    if (U_FAILURE(status)) break;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::string(utf8);
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // Unset and malformed variables look the same to callers; a variable set to nothing gives an
  // empty string.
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
    // The argument is returned as it was typed, not in the parser's form.
    return command_line[1];
  }
  return std::string(PANEL_ADDRESS);
}

bool is_persian_locale(std::string_view value) {
  // "fa_IR.UTF-8" and "FA-ir" both reduce to "fa". The tag must match whole, so "fat" is not
  // Persian.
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
  // Decided before LANGUAGE is used: LANG=C with LANGUAGE=fa still gives the English title.
  if (!effective || is_locale_without_language(*effective)) return std::string(ENGLISH_TITLE);

  std::optional<std::string_view> piece;
  // The piece is a view into `language`, which therefore has to stay alive and unchanged.
  // LANG=en_US.UTF-8 with LANGUAGE=fa:en gives the Persian title.
  if (language) piece = first_language_piece(trim_white_space(*language));
  bool persian = is_persian_locale(piece ? *piece : std::string_view(*effective));
  return std::string(persian ? PERSIAN_TITLE : ENGLISH_TITLE);
}

std::string boot_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env_text(name);
    if (!value) continue;
    auto language = unicode_lower(head_before(*value, "_.-@"));
    // The length is in bytes. "C" or "fas" does not fit, so the next variable is tried: LC_ALL=C
    // with LANG=fa_IR gives "fa".
    if (language.size() == 2) return language;
  }
  return std::string();
}

}  // namespace velka
