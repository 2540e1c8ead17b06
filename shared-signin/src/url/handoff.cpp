/*
 * Builds the link that carries a ticket and a next address to the platform's session endpoint. The
 * link builder encodes next but does not normalize it, so a caller that needs a bare path runs
 * that step first.
 */
#include "shared_signin/url/handoff.h"

#include "shared_signin/settings.h"
#include "shared_signin/text.h"

namespace shared_signin {

// Works on bytes, not characters: é in UTF-8 becomes %C3%A9. Encoding & and # keeps a value from
// ending its query parameter early.
std::string percent_encode_component(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 0x0F]);
    }
  }
  return out;
}

std::string normalize_next_path(std::string_view text) {
  text = trim_white_space(text);
  if (auto scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
    text.remove_prefix(scheme_end + 3);
  }
  std::string out;
  const auto start = text.find_first_of("/?#");
  if (start == std::string_view::npos) {
    out = "/";
  } else if (text[start] == '/') {
    out = text.substr(start);
  } else {
    out = "/";
    out += text.substr(start);
  }
  // Leading slashes shrink to one, since a browser reads //name as another host.
  std::size_t slashes = 0;
  while (out.size() - slashes > 1 && out[slashes] == '/' && out[slashes + 1] == '/') ++slashes;
  out.erase(0, slashes);
  return out;
}

std::string handoff_url(std::string_view ticket, std::string_view next) {
  std::string out = PLATFORM_ORIGIN;
  out += "/api/sso/session?ticket=";
  out += percent_encode_component(ticket);
  out += "&next=";
  out += percent_encode_component(next);
  return out;
}

}  // namespace shared_signin
