#include "main/startup.h"

#include <glib.h>

#include <array>
#include <cstdlib>
#include <memory>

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

std::string unicode_lower(std::string_view text) {
  std::unique_ptr<gchar, decltype(&g_free)> lower(
      g_utf8_strdown(text.data(), static_cast<gssize>(text.size())), &g_free);
  return lower ? std::string(lower.get()) : std::string();
}

}  // namespace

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
  return parsed->scheme() == "https" && parsed->has_host() && panel->has_host() &&
         parsed->hostname() == panel->hostname();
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
