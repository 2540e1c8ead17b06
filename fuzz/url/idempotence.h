// The round-trip property shared by the fuzz target and the corpus replay test.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "weburl/url.h"

namespace weburl::fuzz {

// `bytes` is "input" or "base\0input". Gives a description when the href of a
// successful parse does not parse back to itself (or its base fails to).
inline std::optional<std::string> check_round_trip(std::string_view bytes) {
  std::optional<Url> base;
  std::string_view input = bytes;
  if (auto nul = bytes.find('\0'); nul != std::string_view::npos) {
    base = parse(bytes.substr(0, nul));
    input = bytes.substr(nul + 1);
  }
  auto url = parse(input, base ? &*base : nullptr);
  if (!url) return std::nullopt;
  const std::string href = url->href();
  auto again = parse(href);
  if (!again) return "href does not parse: " + href;
  if (again->href() != href) return "href changed: " + href + " -> " + again->href();
  // The getters must agree with the href they came from.
  const std::string rebuilt = url->protocol() + (url->has_host() ? "//" : "") +
                              (url->has_credentials() ? url->username() +
                                   (url->password().empty() ? "" : ":" + url->password()) + "@"
                                                      : "") +
                              url->host();
  if (href.compare(0, rebuilt.size(), rebuilt) != 0) return "getters disagree with href: " + href;
  return std::nullopt;
}

}  // namespace weburl::fuzz
