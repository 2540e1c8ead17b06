// The standard's host parser: domains, IPv4, IPv6 and opaque hosts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "weburl/url.h"

namespace weburl::detail {

// Writes the host as the host serialiser does into `out` (empty on entry) and gives its kind;
// nullopt on host failure. `is_opaque` is true for non-special URLs.
std::optional<HostKind> parse_host(std::string_view input, bool is_opaque, std::string& out);

}  // namespace weburl::detail
